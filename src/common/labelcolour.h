#pragma once

#include <QColor>
#include <QLabel>
#include <QPalette>

// A label's text colour, as the status panels set and read it.
inline void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

inline QColor textColour(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}
