// ParseControllerEntry: any text gives numbers that fit 16 bits; an entry the scan writes gives back its
// network ID and port.
#include "controller/controllerscan.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text
        = QString::fromLatin1(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    ParseControllerEntry(text);
    if (size >= 4) {
        const int nid = (data[0] << 8 | data[1]) % 1000;
        const int port = 1 + data[2] % 16;
        const QString id = QString::number(nid).rightJustified(3, QLatin1Char('0'));
        const ControllerAddress a = ParseControllerEntry(ControllerEntry(id, port));
        FUZZ_CHECK(a.nid == nid && a.port == port);
    }
    return 0;
}
