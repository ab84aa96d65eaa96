/*
 * Puts the terminal's questions to the operator through Prompter. The file pickers and text inputs
 * return what the operator gave, or an empty result on cancel. Boxes turns each question a running
 * session asks into a message box and maps the button back to the bool or Stuck value the session
 * expects. The file pickers loop, showing the dialog again until there is a usable choice or a
 * cancel.
 */
#include "terminalquestions.h"

#include "commevents.h"
#include "common/prompter.h"
#include "logdialog.h"

#include <QFileInfo>

namespace terminalquestions {

namespace {
    // phoneNumber offers this every time, never the number entered before.
    const QString kDefaultNumber = QStringLiteral("5550123");
} // namespace

std::optional<LogChoice> logFile()
{
    const Prompter::FileDialog dialog
        = logdialog::make(QStringLiteral("Open Communications Log File"),
                          QStringLiteral("Log Files (*.LOG)|*.log|All Files (*.*)|*.*"));
    for (;;) {
        const QString path = Prompter::current().openFile(dialog);
        if (path.isEmpty())
            return std::nullopt;
        // A file that does not exist yet is appended to without a question, since there is nothing
        // to replace.
        if (!QFileInfo::exists(path))
            return LogChoice { path, TerminalSession::LogMode::Append };
        const auto answer
            = Prompter::ask({ QStringLiteral("Replace existing file - ") + path + QLatin1Char('?'), QString(),
                              Prompter::Icon::Question, Prompter::Buttons::YesNoCancel, 0 });
        if (answer == Prompter::Answer::Yes)
            return LogChoice { path, TerminalSession::LogMode::Replace };
        // Cancel, or any other answer, falls through and shows the file dialog again.
        if (answer == Prompter::Answer::No)
            return LogChoice { path, TerminalSession::LogMode::Append };
    }
}

QString fileToTransmit()
{
    const Prompter::FileDialog dialog = logdialog::make(
        QStringLiteral("Send Text File"), QStringLiteral("Text Files (*.TXT)|*.txt|All Files (*.*)|*.*"));
    for (;;) {
        QString path = Prompter::current().openFile(dialog);
        // An empty path is the dialog's cancel and is returned as it is.
        if (path.isEmpty() || QFileInfo::exists(path))
            return path;
        Prompter::tell(path + QStringLiteral(" not found!"), Prompter::Icon::Exclamation);
    }
}

QString phoneNumber()
{
    // A cancelled input gives nullopt, which becomes the empty string that callers treat as no
    // number.
    return Prompter::current()
        .input(QStringLiteral("Enter Phone Number:"), QStringLiteral("Dial Number"), kDefaultNumber)
        .value_or(QString());
}

QString textToFind(const QString &last)
{
    return Prompter::current()
        .input(QStringLiteral("Find what:"), QStringLiteral("Find"), last)
        .value_or(QString());
}

void Boxes::failed(const QString &text)
{
    Prompter::tell(text, Prompter::Icon::Exclamation);
}

void Boxes::unreadable(const QString &text)
{
    Prompter::tell(text, Prompter::Icon::None);
}

void Boxes::portLost(const QString &text)
{
    Prompter::tell(text, Prompter::Icon::Exclamation);
}

bool Boxes::keepPortAfter(const QString &lineError)
{
    // Only Cancel closes the port; any other answer keeps it open.
    return Prompter::ask({ lineError, commevents::errorQuestionTitle(), Prompter::Icon::None,
                           Prompter::Buttons::OkCancel, 0 })
        != Prompter::Answer::Cancel;
}

bool Boxes::retryLogWrite(const QString &failure)
{
    return Prompter::ask({ failure, QString(), Prompter::Icon::Critical, Prompter::Buttons::RetryCancel, 0 })
        == Prompter::Answer::Retry;
}

SessionQuestions::Stuck Boxes::outputStuck()
{
    switch (Prompter::ask({ QStringLiteral("Data cannot be sent"), QString(), Prompter::Icon::Question,
                            Prompter::Buttons::AbortRetryIgnore, 0 })) {
    case Prompter::Answer::Abort: return Stuck::Abort;
    case Prompter::Answer::Retry: return Stuck::Retry;
    // Any answer other than Abort or Retry counts as Ignore, the same answer NoQuestions gives.
    default: return Stuck::Ignore;
    }
}

} // namespace terminalquestions
