#pragma once

#include "sessionquestions.h"
#include "terminalsession.h"

#include <QString>
#include <optional>

// The questions the terminal's commands put to the operator before the session acts, in the order the
// commands ask them. The window asks; the session is given the answers.
namespace terminalquestions {

struct LogChoice {
    QString path;
    TerminalSession::LogMode mode;
};

// Open Log File: the file dialog, then "Replace existing file - PATH?" for a file that exists (Yes
// replaces, No appends, Cancel shows the dialog again). Nothing when the operator cancels the dialog.
std::optional<LogChoice> logFile();
// Transmit Text File: the file dialog until it names a file that exists (" not found!" otherwise).
// Empty when the operator cancels.
QString fileToTransmit();
// Dial: the number, the default offered afresh each time. Empty when the operator gives none.
QString phoneNumber();
// Find: the text to find, the last one offered. Empty when the operator gives none.
QString textToFind(const QString &last);

// What the session asks and tells while it runs, in the window's message boxes: failures with the
// exclamation icon, an unreadable receipt in a plain box, the line error's OK/Cancel, the log's
// Retry/Cancel, "Data cannot be sent" with Abort/Retry/Ignore.
class Boxes : public SessionQuestions {
public:
    void failed(const QString &text) override;
    void unreadable(const QString &text) override;
    void portLost(const QString &text) override;
    bool keepPortAfter(const QString &lineError) override;
    bool retryLogWrite(const QString &failure) override;
    Stuck outputStuck() override;
};

} // namespace terminalquestions
