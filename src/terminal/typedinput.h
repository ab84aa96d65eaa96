#pragma once

#include <QObject>
#include <QString>
#include <functional>

class BufferedTextArea;
class QKeyEvent;
class QPlainTextEdit;

// What the operator puts into the terminal's text box, turned into text for the port: typed keys (Enter
// as CR, Backspace as BS), text an input method commits (dead keys, compose, an IME), and the clipboard's
// text pasted with Shift+Insert or the box's context menu, its line breaks as Enter sends them. Ctrl+V
// stays the control character it is. The box never pastes on its own: Qt 6.4's text control crashes
// pasting an empty clipboard.
class TypedInput : public QObject {
public:
    // What became of text given to the port: not sent (the port is closed: the box takes it as any text
    // box would), sent and shown as typed (local echo), or sent only.
    enum class Fate { Kept, Echoed, Sent };
    using Sender = std::function<Fate(const QString &text)>;

    TypedInput(QPlainTextEdit *edit, BufferedTextArea *area, Sender send);

    // The clipboard's text, as Shift+Insert and the context menu's Paste give it.
    void paste();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool keyPressed(QKeyEvent *key);
    void showMenu(const QPoint &at);
    void showInBox(const QString &text);

    QPlainTextEdit *m_edit;
    BufferedTextArea *m_area;
    Sender m_send;
};
