#include "prompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString &title()
{
    static QString t = QStringLiteral("Kelvarn Control");
    return t;
}

class DialogPrompter : public Prompter
{
public:
    Answer message(const Message &m) override
    {
        static const QMessageBox::Icon icons[] = { QMessageBox::NoIcon, QMessageBox::Warning,
                                                   QMessageBox::Critical, QMessageBox::Information,
                                                   QMessageBox::Question };
        QMessageBox box(icons[static_cast<int>(m.icon)], m.title.isEmpty() ? applicationTitle() : m.title,
                        m.text, QMessageBox::NoButton, QApplication::activeWindow());
        QList<QMessageBox::StandardButton> buttons;
        switch (m.buttons) {
        case Buttons::Ok: buttons = { QMessageBox::Ok }; break;
        case Buttons::YesNoCancel: buttons = { QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel }; break;
        case Buttons::YesNo: buttons = { QMessageBox::Yes, QMessageBox::No }; break;
        case Buttons::OkCancel: buttons = { QMessageBox::Ok, QMessageBox::Cancel }; break;
        }
        for (auto b : buttons)
            box.addButton(b);
        box.setDefaultButton(buttons.value(m.defaultButton, buttons.first()));
        box.setEscapeButton(buttons.last());
        switch (box.exec()) {
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        case QMessageBox::Cancel: return Answer::Cancel;
        default: return Answer::Ok;
        }
    }

    std::optional<QString> input(const QString &prompt, const QString &title, const QString &value) override
    {
        bool ok = false;
        const QString text = QInputDialog::getText(QApplication::activeWindow(),
                                                   title.isEmpty() ? applicationTitle() : title, prompt,
                                                   QLineEdit::Normal, value, &ok);
        return ok ? std::optional<QString>(text) : std::nullopt;
    }

    QString openFile(const QString &title, const QString &filter) override
    {
        return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, QString(), filter);
    }
};

Prompter *&installed()
{
    static Prompter *p = nullptr;
    return p;
}

} // namespace

Prompter &Prompter::current()
{
    static DialogPrompter dialogs;
    return installed() ? *installed() : dialogs;
}

void Prompter::install(Prompter *p) { installed() = p; }

void Prompter::tell(const QString &text, Icon icon, const QString &title)
{
    current().message({ text, title, icon, Buttons::Ok, 0 });
}

QString applicationTitle() { return title(); }
void setApplicationTitle(const QString &t) { title() = t; }
