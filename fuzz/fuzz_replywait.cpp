// The exchange's reply collection and value cut: collection ends at the first marker however the bytes are
// split into arrivals, keeps a bounded reply, and under the echo rule keeps only what follows the echo; the
// value cut of a well-formed reply is the value sent.
#include "controller/replycollector.h"
#include "controller/replymarkers.h"
#include "fuzzcheck.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray all(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    const qsizetype step = 1 + data[0] % 17;
    const QByteArrayList markers = { replymarkers::kOkLine, replymarkers::kSorryLine };
    // Fed in arrivals of `step` bytes until complete; how many bytes were taken.
    const auto feed = [&](ReplyCollector &c) {
        qsizetype at = 0;
        while (at < all.size() && !c.add(all.mid(at, step)))
            at += step;
        return std::min(all.size(), at + step);
    };
    ReplyCollector console(markers, QByteArray());
    const qsizetype taken = feed(console);
    const QByteArray &reply = console.reply();
    // What was taken, or its last kMaxReply bytes.
    FUZZ_CHECK(reply == all.mid(qMax<qsizetype>(0, taken - kMaxReply), qMin(taken, kMaxReply)));
    // The wait ended with the arrival that completed the first marker, or took everything.
    qsizetype firstEnd = -1;
    for (const QByteArray &m : markers) {
        const qsizetype at = all.indexOf(m);
        if (at >= 0 && (firstEnd < 0 || at + m.size() < firstEnd))
            firstEnd = at + m.size();
    }
    if (firstEnd >= 0)
        FUZZ_CHECK(console.complete() && taken >= firstEnd && taken < firstEnd + step);
    else
        FUZZ_CHECK(!console.complete() && taken == all.size());

    // Behind an echo: complete only with a marker after the echo; the reply kept begins with the echo.
    const QByteArray echo = "AT\r";
    ReplyCollector poller(markers, echo);
    feed(poller);
    const qsizetype echoAt = all.indexOf(echo);
    if (echoAt < 0) {
        FUZZ_CHECK(!poller.complete() && poller.reply().size() < echo.size());
    } else {
        FUZZ_CHECK(poller.reply().startsWith(echo) && poller.reply().size() <= kMaxReply);
        bool behind = false;
        for (const QByteArray &m : markers)
            behind = behind || all.indexOf(m, echoAt + echo.size()) >= 0;
        FUZZ_CHECK(poller.complete() == behind);
    }

    // The value cut: "command CR LF value CR LF OK CR LF" gives the value back.
    const QByteArray value = all.left(data[0] % 8);
    if (!value.contains("\r\n") && !value.endsWith('\r')) {
        const QByteArray command = "AT#I007A0?";
        FUZZ_CHECK(replyValue(command + "\r\n" + value + "\r\nOK\r\n", command) == value
                   || value.contains(command));
    }
    return 0;
}
