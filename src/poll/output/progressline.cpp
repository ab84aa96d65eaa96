/*
 * Each write starts with a carriage return and the terminal's erase-line code, so one line is
 * rewritten.
 */
#include "poll/output/progressline.h"

#include <QTextStream>

void ProgressLine::show(const QString &text)
{
    if (!m_enabled)
        return;
    m_out << "\r\x1b[K" << text;
    m_out.flush();
    m_shown = true;
}

void ProgressLine::clear()
{
    if (!m_shown)
        return;
    m_out << "\r\x1b[K";
    m_out.flush();
    m_shown = false;
}
