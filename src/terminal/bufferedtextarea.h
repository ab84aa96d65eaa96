#pragma once

#include "textarea.h"

#include <QObject>
#include <QTimer>

// The terminal's text area: the received-text procedure works on the text itself, at the cost of what it
// adds, and the text box shows the result at most once a frame. The first change of a quiet box shows at
// once; changes that follow within the frame show together at its end. Frames are short while the line
// is quiet (an echo shows at once) and longer under a flood, which nobody reads line by line: a thousand
// arrivals a second are then drawn five times a second. What the operator types or pastes into the box
// is taken back into the text.
class BufferedTextArea : public QObject, public TextArea {
public:
    static constexpr int kFrameMs = 33; // while the line is quiet
    static constexpr int kBusyFrameMs = 200; // under a flood
    static constexpr int kBusyChanges = 8; // changes in one frame that make it a flood
    static constexpr qsizetype kBusyChars = 1500; // or characters added in one frame (some 19 lines)
    // The port hands over what arrived at most this often: a flood of small arrivals costs its wake-ups
    // more than its text, and nobody sees the difference within a frame.
    static constexpr int kReceiptMs = 16;

    explicit BufferedTextArea(QPlainTextEdit *edit);

    qsizetype length() const override { return m_text.size(); }
    QChar at(qsizetype i) const override { return m_text.at(i); }
    void removeHead(qsizetype n) override;
    void replaceTail(qsizetype n, const QString &text) override;
    void caretToEnd() override;
    QString text() const override { return m_text; }

    // Brings the box in line with the text now.
    void flush();
    // Brings the box in line with the text if it is behind: before the operator's own edits reach it.
    void catchUp();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void frameEnd();
    void adoptBox();

    QPlainTextEdit *m_edit;
    PlainTextArea m_box;
    QString m_text;
    // Positions counted from the first character the text ever held: the text starts at m_base; the box
    // shows [m_shownFrom, m_shownTo) of it as it was; from m_dirtyFrom on the text has changed since.
    qint64 m_base = 0;
    qint64 m_shownFrom = 0;
    qint64 m_shownTo = 0;
    qint64 m_dirtyFrom = 0;
    bool m_pending = false;
    int m_changes = 0; // in the current frame
    qsizetype m_added = 0; // characters added in the current frame
    bool m_syncing = false;
    QTimer m_frame;
};
