#include "textarea.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

void StringTextArea::replaceTail(qsizetype n, const QString &text)
{
    m_text.chop(n);
    m_text += text;
}

// Each block break of the document stands for CR LF: two characters of the text.
qsizetype PlainTextArea::length() const
{
    const QTextDocument *doc = m_edit->document();
    return (doc->characterCount() - 1) + (doc->blockCount() - 1);
}

QChar PlainTextArea::at(qsizetype i) const
{
    for (QTextBlock b = m_edit->document()->begin(); b.isValid(); b = b.next()) {
        const qsizetype len = b.length() - 1;
        if (i < len)
            return b.text().at(i);
        i -= len;
        if (i < 2)
            return i == 0 ? QLatin1Char('\r') : QLatin1Char('\n');
        i -= 2;
    }
    return QChar();
}

// The document position of a text position that does not fall inside a CR LF.
int PlainTextArea::documentPosition(qsizetype textPosition) const
{
    qsizetype left = textPosition;
    for (QTextBlock b = m_edit->document()->begin(); b.isValid(); b = b.next()) {
        const qsizetype len = b.length() - 1;
        if (left <= len || !b.next().isValid())
            return b.position() + static_cast<int>(qMin(left, len));
        left -= len + 2;
        if (left < 0)
            return b.position() + static_cast<int>(len) + 1; // inside the CR LF: after it
    }
    return 0;
}

void PlainTextArea::removeHead(qsizetype n)
{
    QTextCursor c(m_edit->document());
    c.setPosition(documentPosition(n), QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

void PlainTextArea::replaceTail(qsizetype n, const QString &text)
{
    QTextCursor c(m_edit->document());
    c.movePosition(QTextCursor::End);
    // The last n characters: a CR LF at the end is one step back in the document.
    int back = 0;
    for (qsizetype left = n, len = length(); left > 0; ++back) {
        const bool lineEnd = at(len - 1) == QLatin1Char('\n');
        left -= lineEnd ? 2 : 1;
        len -= lineEnd ? 2 : 1;
    }
    c.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, back);
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    c.insertText(plain);
}

void PlainTextArea::caretToEnd()
{
    QTextCursor c = m_edit->textCursor();
    c.movePosition(QTextCursor::End);
    m_edit->setTextCursor(c);
}

QString PlainTextArea::text() const
{
    QString t = m_edit->toPlainText();
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return t;
}
