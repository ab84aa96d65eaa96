#pragma once

#include <QByteArray>
#include <QString>

namespace lineends {
class Reader;
}

class TextArea;

// Where received text is captured: the open log file, as the received-text procedure uses it.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual bool isOpen() const = 0;
    // Writes the bytes at the file's position; throws std::exception with the platform's text on failure,
    // leaving the file as it was before the call.
    virtual void write(const QByteArray &bytes) = 0;
    // A write failed with `failure`: whether to write it again (otherwise the log is closed).
    virtual bool retryWrite(const QString &failure) = 0;
    // Close Log File, as the operator's command runs it.
    virtual void closeLog() = 0;
};

namespace receivedtext {
constexpr qsizetype kBound = 16000; // the text area is cut when it holds more than this
constexpr qsizetype kCut = 4096; // characters removed from its head at a time, at the least

// The steps of the procedure that the display options share.
// Cuts the area's head when it holds more than the bound, before new text goes in: 4096 characters, or as
// many more as bring it back within the bound, never half of a CR LF.
void keepWithinBound(TextArea &area);
// Received text as the area and the log take it: backspaces applied, and the line ends as `lineEnds`
// reads them (without one, line feeds dropped and every CR made CR LF). `reachesBack` tells whether a
// backspace at its head asked for the area's last character.
QString cleaned(QString received, bool *reachesBack = nullptr, lineends::Reader *lineEnds = nullptr);
// Writes text to the log; after a failure the log says whether to write it again, or it is closed.
void writeLog(LogSink &log, const QString &text);
} // namespace receivedtext

// Shows received text in the terminal's text area: backspaces applied, line feeds dropped, every CR made
// CR LF, the area brought back within its bound before the text goes in (so it holds at most the bound
// plus one notification), and what it adds copied to the log when one is open. `lineEnds`, when given,
// reads the line ends by the operator's choice instead.
void ShowReceivedText(TextArea &area, QString received, LogSink *log, lineends::Reader *lineEnds = nullptr);
