// Log capture: every text the received-text procedure adds also goes to a file of the operator's choice.
#include "frmTerminal.h"
#include "ui_frmTerminal.h"

#include "common/prompter.h"

#include <QFile>
#include <QFileInfo>

namespace {
const QString kTitle = QStringLiteral("Duvessa Terminal");
} // namespace

void frmTerminal::OpenLogFile()
{
    const Prompter::FileDialog dialog { QStringLiteral("Open Communications Log File"),
                                        QStringLiteral("Log Files (*.LOG)|*.log|All Files (*.*)|*.*"),
                                        QStringLiteral("LOG"), QStringLiteral("OpenLog") };
    QString path;
    // The file dialog comes back until the chosen path is new or the operator lets it be replaced;
    // an empty path means the dialog was cancelled, and nothing is opened.
    for (;;) {
        path = Prompter::current().openFile(dialog);
        if (path.isEmpty())
            return;
        if (!QFileInfo::exists(path))
            break;
        const auto answer
            = Prompter::ask({ QStringLiteral("Replace existing file - ") + path + QLatin1Char('?'), QString(),
                              Prompter::Icon::Question, Prompter::Buttons::YesNoCancel, 0 });
        // Cancel on the replace question goes back to the file dialog instead of ending the
        // command.
        if (answer == Prompter::Answer::Cancel)
            continue;
        if (answer == Prompter::Answer::Yes) {
            QFile file(path);
            // When removal fails the command stops and the old file stays untouched.
            if (!file.remove()) {
                Prompter::tell(file.errorString(), Prompter::Icon::Exclamation);
                return;
            }
        }
        // Both Yes, after the removal, and No reach here; with No, the log is opened after the old
        // file's last byte.
        break;
    }
    try {
        // open throws std::exception on failure, and the title and menus stay as they were.
        m_log.open(path);
    } catch (const std::exception &e) {
        Prompter::tell(QString::fromUtf8(e.what()), Prompter::Icon::Exclamation);
        return;
    }
    setWindowTitle(kTitle + QStringLiteral(" - ") + QFileInfo(path).fileName());
    // The menus swap only after the file has opened; CloseLogFile swaps them back and restores the
    // plain title.
    setCommand(ui->mnuOpenLog, false);
    setCommand(ui->mnuCloseLog, true);
}

void frmTerminal::CloseLogFile()
{
    m_log.close();
    setCommand(ui->mnuOpenLog, true);
    setCommand(ui->mnuCloseLog, false);
    setWindowTitle(kTitle);
}
