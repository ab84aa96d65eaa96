// The port's settings text and the properties dialog's reading of it: a text the port accepts reads back
// in the same form, parses again to the same fields, and selects in the dialog exactly the rows of its
// fields.
#include "fuzzcheck.h"
#include "serial/serialport.h"
#include "terminal/propertysettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text
        = QString::fromLatin1(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    propertysettings::select(text); // any text: no crash
    PortSettings s;
    try {
        s = PortSettings::parse(text);
    } catch (const SerialError &) {
        return 0;
    }
    const QString back = s.text();
    const PortSettings again = PortSettings::parse(back);
    FUZZ_CHECK(again.text() == back);
    const auto sel = propertysettings::select(back);
    using namespace propertysettings;
    FUZZ_CHECK(sel.speed == speedRows().indexOf(QString::number(s.speed)));
    FUZZ_CHECK(sel.parity >= 0 && parityRows()[sel.parity].at(0).toLower() == QLatin1Char(s.parity));
    FUZZ_CHECK(sel.dataBits >= 0 && dataBitRows()[sel.dataBits] == QString::number(s.dataBits));
    FUZZ_CHECK(sel.stopBits >= 0 && stopBitRows()[sel.stopBits] == back.section(QLatin1Char(','), 3));
    if (sel.speed >= 0) {
        const QString written = settingsText(speedRows()[sel.speed], parityRows()[sel.parity],
                                             dataBitRows()[sel.dataBits], stopBitRows()[sel.stopBits]);
        FUZZ_CHECK(PortSettings::parse(written).text() == back);
    }
    return 0;
}
