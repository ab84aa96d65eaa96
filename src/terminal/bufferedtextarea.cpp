/*
 * Keeps the terminal's text in a string and brings a QPlainTextEdit in line with it at most once a
 * frame. Where the two still overlap, only the box's head and tail are changed. removeHead and
 * replaceTail edit the string and track absolute positions; caretToEnd either flushes at once or
 * marks the frame pending, and frameEnd flushes pending work and picks the next frame's length.
 * Edits made in the box are adopted back into the string, after catchUp has brought the box
 * current.
 */
#include "bufferedtextarea.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

BufferedTextArea::BufferedTextArea(QPlainTextEdit *edit) : m_edit(edit), m_box(edit)
{
    connect(&m_frame, &QTimer::timeout, this, &BufferedTextArea::frameEnd);
    connect(edit->document(), &QTextDocument::contentsChanged, this, [this] {
        if (!m_syncing)
            adoptBox();
    });
    // Before the operator's own edits reach the box, the box shows the text as it is.
    edit->installEventFilter(this);
    edit->viewport()->installEventFilter(this);
    adoptBox();
}

void BufferedTextArea::removeHead(qsizetype n)
{
    m_text.remove(0, n);
    m_base += n;
}

void BufferedTextArea::replaceTail(qsizetype n, const QString &text)
{
    // The tail's start in absolute positions: with m_base 100, 50 characters held and n 10, the
    // box is stale from 140 on.
    m_dirtyFrom = qMin(m_dirtyFrom, m_base + m_text.size() - n);
    m_text.chop(n);
    m_text += text;
    m_added += text.size();
}

void BufferedTextArea::caretToEnd()
{
    if (!m_frame.isActive()) {
        flush();
        m_added = 0; // a frame of its own starts here
        m_frame.start(kFrameMs);
    } else {
        m_pending = true;
        ++m_changes;
    }
}

void BufferedTextArea::frameEnd()
{
    if (m_pending) {
        flush(); // the frames go on while changes keep coming
        // Eight changes, or 1500 added characters, in one frame make the next frame 200 ms instead
        // of 33.
        const bool busy = m_changes >= kBusyChanges || m_added >= kBusyChars;
        m_frame.setInterval(busy ? kBusyFrameMs : kFrameMs);
        m_changes = 0;
        m_added = 0;
    } else {
        m_frame.stop();
    }
}

void BufferedTextArea::flush()
{
    m_pending = false;
    // m_syncing stops the box's own contentsChanged from adopting the box back while it is being
    // written.
    m_syncing = true;
    const qint64 end = m_base + m_text.size();
    const qint64 keepFrom = qMax(m_shownFrom, m_base);
    // Only the part the box shows that the text still holds unchanged can stay. For example, the
    // box shows [0,200), the head is cut to 50 and the text is dirty from 180: [50,180) stays, 50
    // characters leave the box's head and its last 20 are replaced by the text from 180.
    const qint64 keepTo = qMin(m_shownTo, m_dirtyFrom);
    if (keepFrom >= keepTo) {
        // Nothing the box shows is still in the text: show it anew.
        QString plain = m_text;
        plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        m_edit->setPlainText(plain);
    } else {
        if (keepFrom > m_shownFrom)
            m_box.removeHead(keepFrom - m_shownFrom);
        m_box.replaceTail(m_shownTo - keepTo, m_text.mid(keepTo - m_base));
    }
    m_shownFrom = m_base;
    m_shownTo = m_dirtyFrom = end;
    m_box.caretToEnd();
    m_syncing = false;
}

void BufferedTextArea::adoptBox()
{
    m_text = m_box.text();
    m_shownFrom = m_base;
    m_shownTo = m_dirtyFrom = m_base + m_text.size();
}

void BufferedTextArea::catchUp()
{
    if (m_pending || m_shownTo != m_base + m_text.size() || m_dirtyFrom != m_shownTo)
        flush();
}

bool BufferedTextArea::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::ContextMenu:
    case QEvent::DragEnter: catchUp(); break;
    default: break;
    }
    return false;
}
