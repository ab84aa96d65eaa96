#pragma once

#include <QString>

class QTextStream;

// One line of progress on a terminal, rewritten in place; on anything else (a pipe, a file, cron's mail)
// it writes nothing at all.
class ProgressLine {
public:
    ProgressLine(QTextStream &out, bool enabled) : m_out(out), m_enabled(enabled) { }

    void show(const QString &text);
    // Removes the line, before other output.
    void clear();

private:
    QTextStream &m_out;
    bool m_enabled;
    bool m_shown = false;
};
