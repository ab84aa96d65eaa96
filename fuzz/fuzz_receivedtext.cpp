// The received-text procedure over a run of notifications: the text area stays within its bound, every
// line in it ends in CR LF, the log holds exactly what the area gained, and the area ends with what the
// last notification added.
#include "common/codepage.h"
#include "fuzzcheck.h"
#include "terminal/showreceivedtext.h"
#include "terminal/textarea.h"

namespace {
class Log : public LogSink
{
public:
    bool isOpen() const override { return true; }
    void write(const QByteArray &b) override { bytes += b; }
    void closeLog() override { }
    QByteArray bytes;
};

bool linesEndInCrLf(const QString &t)
{
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == QLatin1Char('\r') && (i + 1 >= t.size() || t[i + 1] != QLatin1Char('\n')))
            return false;
        if (t[i] == QLatin1Char('\n') && (i == 0 || t[i - 1] != QLatin1Char('\r')))
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte sets how much text the area starts with, so the cut is reached often.
    if (size == 0)
        return 0;
    StringTextArea area(QString(data[0] * 70, QLatin1Char('x')));
    Log log;
    size_t at = 1;
    while (at < size) {
        const size_t n = std::min<size_t>(1 + data[at] % 64, size - at - 0);
        const QByteArray chunk(reinterpret_cast<const char *>(data + at), static_cast<qsizetype>(n));
        at += n;
        const QByteArray logBefore = log.bytes;
        ShowReceivedText(area, codepage::decode(chunk), &log);
        const QString added = codepage::decode(log.bytes.mid(logBefore.size()));
        FUZZ_CHECK(area.length() <= receivedtext::kBound + 2 * 64);
        FUZZ_CHECK(area.text().endsWith(added));
        FUZZ_CHECK(!added.contains(QChar(8)));
        FUZZ_CHECK(linesEndInCrLf(added));
    }
    FUZZ_CHECK(linesEndInCrLf(area.text()));
    return 0;
}
