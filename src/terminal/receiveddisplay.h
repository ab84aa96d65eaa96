#pragma once

#include "lineends.h"
#include "showreceivedtext.h"

#include <QByteArray>
#include <QTime>
#include <functional>

class TextArea;

// How received data shows in the text area. All at their defaults, the area takes the text as the
// received-text procedure gives it.
struct DisplayOptions {
    bool timestamps = false; // each received line starts with the local time: "[hh:mm:ss.zzz] "
    bool hex = false; // each byte as two hex digits and a space, a line break after 16 bytes
    lineends::NewLineOn newLine = lineends::NewLineOn::Cr;
};

// Received data into the text area under the display options. The area's bound holds in every mode. The
// log receives the text as the screen shows it: its line ends read the same way, and with timestamps each
// of its lines stamped too; hex is for the screen only, the log keeping the text.
class ReceivedDisplay {
public:
    using Clock = std::function<QTime()>;
    explicit ReceivedDisplay(Clock now = &QTime::currentTime) : m_now(std::move(now)) { }

    // A change of options starts the next received data on a line of its own.
    void setOptions(DisplayOptions options);
    DisplayOptions options() const { return m_options; }

    void show(TextArea &area, const QByteArray &bytes, LogSink *log);

private:
    QString stamped(const QString &text, const QString &time, bool *lineStart) const;
    QString inHex(const QByteArray &bytes);
    QString stamp() const;
    void writeLog(LogSink *log, const QString &text, const QString &time);

    Clock m_now;
    DisplayOptions m_options;
    bool m_breakFirst = false; // the options changed: the next data starts a line
    int m_hexColumn = 0; // bytes on the hex view's current line
    bool m_logLineStart = true; // the log's last line is ended (its own, apart from the area's)
    lineends::Reader m_lineEnds;
};
