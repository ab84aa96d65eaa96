/*
 * Shows the program's message, input and file boxes as modal Qt dialogs, each parented to the
 * active window. Prompter::current hands out the installed prompter while one is set, otherwise a
 * single DialogPrompter built on first use. tell and ask both go through current. A box given no
 * title of its own takes the application title, which setApplicationTitle replaces.
 */
#include "prompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace {

// A function-local static, so the title exists on first use whatever order statics are built in.
QString &title()
{
    static QString t = QStringLiteral("Kelvarn Control");
    return t;
}

// Keeps a box from being answered by Esc or its close box.
class NoEscape : public QObject {
protected:
    // Esc key presses and close requests are swallowed here; every other event reaches the box as
    // usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            return true;
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

class DialogPrompter : public Prompter {
public:
    Answer message(const Message &m) override
    {
        // Indexed by the Icon enum's value, so its order must follow Icon's: None, Exclamation,
        // Critical, Information, Question.
        static const QMessageBox::Icon icons[]
            = { QMessageBox::NoIcon, QMessageBox::Warning, QMessageBox::Critical, QMessageBox::Information,
                QMessageBox::Question };
        QMessageBox box(icons[static_cast<int>(m.icon)], m.title.isEmpty() ? applicationTitle() : m.title,
                        m.text, QMessageBox::NoButton, QApplication::activeWindow());
        QList<QMessageBox::StandardButton> buttons;
        switch (m.buttons) {
        case Buttons::Ok: buttons = { QMessageBox::Ok }; break;
        case Buttons::YesNoCancel:
            buttons = { QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel };
            break;
        case Buttons::YesNo: buttons = { QMessageBox::Yes, QMessageBox::No }; break;
        case Buttons::OkCancel: buttons = { QMessageBox::Ok, QMessageBox::Cancel }; break;
        case Buttons::AbortRetryIgnore:
            buttons = { QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore };
            break;
        case Buttons::RetryCancel: buttons = { QMessageBox::Retry, QMessageBox::Cancel }; break;
        }
        for (auto b : buttons)
            box.addButton(b);
        // An index outside the list falls back to the first button. For example, defaultButton 5
        // with YesNo gives Yes.
        box.setDefaultButton(buttons.value(m.defaultButton, buttons.first()));
        // Esc picks Cancel where there is one; Abort/Retry/Ignore has none, so Esc does nothing there (left
        // alone, QMessageBox would take Abort for Esc and for the close box).
        NoEscape noEscape;
        // Where there is no Cancel, Esc gives the last button instead: No for YesNo, OK for Ok.
        if (m.buttons != Buttons::AbortRetryIgnore)
            box.setEscapeButton(buttons.last());
        else
            box.installEventFilter(&noEscape);
        // Any other result, OK included, is read as Ok.
        switch (box.exec()) {
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        case QMessageBox::Cancel: return Answer::Cancel;
        case QMessageBox::Abort: return Answer::Abort;
        case QMessageBox::Retry: return Answer::Retry;
        case QMessageBox::Ignore: return Answer::Ignore;
        default: return Answer::Ok;
        }
    }

    std::optional<QString> input(const QString &prompt, const QString &title, const QString &value) override
    {
        // ok stays false when the box is cancelled, so an empty optional tells Cancel apart from
        // an empty text typed.
        bool ok = false;
        const QString text = QInputDialog::getText(QApplication::activeWindow(),
                                                   title.isEmpty() ? applicationTitle() : title, prompt,
                                                   QLineEdit::Normal, value, &ok);
        return ok ? std::optional<QString>(text) : std::nullopt;
    }

    QString openFile(const FileDialog &d) override
    {
        QFileDialog dialog(QApplication::activeWindow(), d.title);
        dialog.setObjectName(d.objectName);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Choosing a file to write a log to: the file need not exist yet.
        dialog.setFileMode(QFileDialog::AnyFile);
        // An existing file is taken without an overwrite question.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setNameFilters(qtFilters(d.filter));
        dialog.setDefaultSuffix(d.defaultSuffix);
        // An empty path is the Cancel answer the interface defines.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    }

    // "Log Files (*.LOG)|*.log|All Files (*.*)|*.*" as Qt's name filters.
    static QStringList qtFilters(const QString &pairs)
    {
        // Parts are read two at a time, and a last description without a pattern is dropped. "Log
        // Files (*.LOG)|*.log|All Files (*.*)|*.*" gives "Log Files (*.LOG) (*.log)" and "All
        // Files (*.*) (*)". Here "*.*" becomes "*", so names without a dot still show.
        const QStringList parts = pairs.split(QLatin1Char('|'));
        QStringList filters;
        for (int i = 0; i + 1 < parts.size(); i += 2) {
            const QString pattern = parts[i + 1] == QLatin1String("*.*") ? QStringLiteral("*") : parts[i + 1];
            filters << QStringLiteral("%1 (%2)").arg(parts[i], pattern);
        }
        return filters;
    }
};

Prompter *&installed()
{
    // Null while the real dialogs are in use; it points at a prompter this code does not own.
    static Prompter *p = nullptr;
    return p;
}

} // namespace

Prompter &Prompter::current()
{
    static DialogPrompter dialogs;
    // An installed prompter takes precedence while set; the dialog prompter is made once and
    // stays.
    return installed() ? *installed() : dialogs;
}

void Prompter::install(Prompter *p)
{
    installed() = p;
}

void Prompter::tell(const QString &text, Icon icon, const QString &title)
{
    // An empty title means the application title; default button index 0 is the only button, OK.
    current().message({ text, title, icon, Buttons::Ok, 0 });
}

QString applicationTitle()
{
    return title();
}
void setApplicationTitle(const QString &t)
{
    title() = t;
}
