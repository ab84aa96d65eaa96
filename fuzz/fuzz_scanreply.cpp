// The scan's reply tests and ID cut: the ID is three characters from right after the first CR LF, and
// only replies long enough to hold it give one.
#include "common/codepage.h"
#include "controller/controllerscan.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    FUZZ_CHECK(scanreplies::answersAt(reply) == reply.contains("OK"));
    FUZZ_CHECK(scanreplies::namesRadioModem(reply) == reply.toLower().contains("xecom"));
    const auto id = scanreplies::networkId(reply);
    const qsizetype p = reply.indexOf("\r\n");
    if (id) {
        FUZZ_CHECK(id->size() == 3);
        FUZZ_CHECK(*id == codepage::decode(reply.mid(p + 2, 3)));
    } else {
        FUZZ_CHECK(reply.size() <= 5 || reply.size() <= p + 6);
    }
    return 0;
}
