#pragma once

#include <QString>

class QPlainTextEdit;

// The terminal's text area as the received-text procedure sees it: text whose lines end in CR LF, with
// lengths and positions counting CR LF as two characters, exactly as the operator's text holds them.
class TextArea {
public:
    virtual ~TextArea() = default;
    virtual qsizetype length() const = 0;
    virtual QChar at(qsizetype i) const = 0; // 0-based
    // Removes the first `n` characters.
    virtual void removeHead(qsizetype n) = 0;
    // Replaces the last `n` characters (0 to 2) by `text`, whose line breaks are CR LF pairs.
    virtual void replaceTail(qsizetype n, const QString &text) = 0;
    virtual void caretToEnd() = 0;
    virtual QString text() const = 0;
};

// A text area without a window: for the procedure's tests and the fuzzer.
class StringTextArea : public TextArea {
public:
    explicit StringTextArea(QString text = {}) : m_text(std::move(text)) { }
    qsizetype length() const override { return m_text.size(); }
    QChar at(qsizetype i) const override { return m_text.at(i); }
    void removeHead(qsizetype n) override { m_text.remove(0, n); }
    void replaceTail(qsizetype n, const QString &text) override;
    void caretToEnd() override { }
    QString text() const override { return m_text; }

private:
    QString m_text;
};

// The window's text box. A line break of the box is CR LF in the text; the box is changed in place, so
// a notification costs what it adds, not the size of the text.
class PlainTextArea : public TextArea {
public:
    explicit PlainTextArea(QPlainTextEdit *edit) : m_edit(edit) { }
    qsizetype length() const override;
    QChar at(qsizetype i) const override;
    void removeHead(qsizetype n) override;
    void replaceTail(qsizetype n, const QString &text) override;
    void caretToEnd() override;
    QString text() const override;

private:
    int documentPosition(qsizetype textPosition) const;
    QPlainTextEdit *m_edit;
};
