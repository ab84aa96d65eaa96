#pragma once

#include "showreceivedtext.h"

#include <QByteArray>
#include <QTime>
#include <functional>

class TextArea;

// How received data shows in the text area. Both off, the area takes the text as the received-text
// procedure gives it.
struct DisplayOptions {
    bool timestamps = false; // each received line starts with the local time: "[hh:mm:ss.zzz] "
    bool hex = false; // each byte as two hex digits and a space, a line break after 16 bytes
};

// Received data into the text area under the display options. The area's bound holds in every mode, and
// the log receives the text exactly as it does with the options off.
class ReceivedDisplay {
public:
    using Clock = std::function<QTime()>;
    explicit ReceivedDisplay(Clock now = &QTime::currentTime) : m_now(std::move(now)) { }

    // A change of options starts the next received data on a line of its own.
    void setOptions(DisplayOptions options);
    DisplayOptions options() const { return m_options; }

    void show(TextArea &area, const QByteArray &bytes, LogSink *log);

private:
    QString stamped(const TextArea &area, const QString &text);
    QString inHex(const QByteArray &bytes);
    QString stamp() const;

    Clock m_now;
    DisplayOptions m_options;
    bool m_breakFirst = false; // the options changed: the next data starts a line
    int m_hexColumn = 0; // bytes on the hex view's current line
};
