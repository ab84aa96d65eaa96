#include "typedinput.h"

#include "bufferedtextarea.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>

namespace {

// Line breaks of pasted text as the Enter key sends them: CR alone.
QString asTyped(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return text;
}

} // namespace

TypedInput::TypedInput(QPlainTextEdit *edit, BufferedTextArea *area, Sender send)
    : QObject(edit), m_edit(edit), m_area(area), m_send(std::move(send))
{
    edit->installEventFilter(this);
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edit, &QWidget::customContextMenuRequested, this, &TypedInput::showMenu);
}

bool TypedInput::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::KeyPress)
        return keyPressed(static_cast<QKeyEvent *>(event));
    if (event->type() == QEvent::InputMethod) {
        auto *composed = static_cast<QInputMethodEvent *>(event);
        // Sent as typed keys are; without echo the box keeps only what is still being composed.
        if (!composed->commitString().isEmpty() && m_send(composed->commitString()) == Fate::Sent)
            composed->setCommitString(QString());
    }
    return false;
}

// True when the key is done with and the box must not see it.
bool TypedInput::keyPressed(QKeyEvent *key)
{
    QString character = key->text();
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        character = QStringLiteral("\r");
    else if (key->key() == Qt::Key_Backspace)
        character = QStringLiteral("\b");

    if (key->matches(QKeySequence::Paste)) {
        // Ctrl+V brings its control character; Shift+Insert brings none.
        const Fate fate = character.size() == 1 ? m_send(character) : Fate::Kept;
        if (fate == Fate::Kept)
            paste();
        return true;
    }
    if (character.size() == 1)
        return m_send(character) == Fate::Sent;
    return false;
}

void TypedInput::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    const QString typed = asTyped(text);
    if (m_send(typed) != Fate::Sent)
        showInBox(typed);
}

void TypedInput::showInBox(const QString &text)
{
    m_area->catchUp(); // the box edited must show the received text as it is
    QString plain = text;
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_edit->insertPlainText(plain);
}

// The box's own menu, with its Paste going through the port as Shift+Insert does.
void TypedInput::showMenu(const QPoint &at)
{
    m_area->catchUp();
    QMenu *menu = m_edit->createStandardContextMenu(at);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction *action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-paste")) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            action->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
            connect(action, &QAction::triggered, this, &TypedInput::paste);
        }
    }
    menu->popup(m_edit->viewport()->mapToGlobal(at));
}
