#include "showreceivedtext.h"

#include "common/codepage.h"
#include "lineends.h"
#include "textarea.h"

#include <exception>

namespace {

constexpr QChar kBackspace(8);
constexpr QChar kLf(10);
constexpr QChar kCr(13);

bool isLineEnd(const TextArea &area, qsizetype i) // a CR LF starting at i
{
    return i >= 0 && i + 1 < area.length() && area.at(i) == kCr && area.at(i + 1) == kLf;
}

// Applies the backspaces: each removes the character before it; one with nothing before it (at the head
// of the text) asks for the text area's last character instead. Returns whether one did.
bool applyBackspaces(QString &text)
{
    bool reachesBack = false;
    qsizetype out = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != kBackspace)
            text[out++] = text[i];
        else if (out > 0)
            --out;
        else
            reachesBack = true;
    }
    text.truncate(out);
    return reachesBack;
}

} // namespace

void receivedtext::keepWithinBound(TextArea &area)
{
    const qsizetype n = area.length();
    if (n <= kBound)
        return;
    // One notification can bring more than a cut takes (every CR grows into CR LF): the cut is then as
    // long as it must be to bring the area back within its bound.
    qsizetype cut = qMax(kCut, n - kBound);
    // A cut through a CR LF takes its LF too: every line of the area ends in CR LF.
    if (isLineEnd(area, cut - 1))
        ++cut;
    area.removeHead(cut);
}

QString receivedtext::cleaned(QString received, bool *reachesBack, lineends::Reader *lineEnds)
{
    const bool back = applyBackspaces(received);
    if (reachesBack)
        *reachesBack = back;
    if (lineEnds)
        return lineEnds->apply(received);
    lineends::Reader rule;
    return rule.apply(received);
}

void receivedtext::writeLog(LogSink &log, const QString &text)
{
    const QByteArray bytes = codepage::encode(text);
    for (;;) {
        try {
            log.write(bytes);
            return;
        } catch (const std::exception &e) {
            if (!log.retryWrite(QString::fromUtf8(e.what()))) {
                log.closeLog();
                return;
            }
        }
    }
}

void ShowReceivedText(TextArea &area, QString received, LogSink *log, lineends::Reader *lineEnds)
{
    receivedtext::keepWithinBound(area);
    const qsizetype n = area.length();

    // A backspace at the head replaces the area's last character; a CR LF there goes as one, as the
    // box's own Backspace key takes it. With nothing in the area there is nothing to take.
    bool reachesBack = false;
    received = receivedtext::cleaned(std::move(received), &reachesBack, lineEnds);
    qsizetype replaced = 0;
    if (reachesBack && n > 0)
        replaced = isLineEnd(area, n - 2) ? 2 : 1;

    if (replaced > 0 || !received.isEmpty())
        area.replaceTail(replaced, received);

    if (log && log->isOpen() && !received.isEmpty())
        receivedtext::writeLog(*log, received);
    area.caretToEnd();
}
