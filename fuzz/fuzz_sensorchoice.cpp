// --sensor NAME or NID:UID. Two numbers within 16 bits are a network and a unit and nothing else; any
// other text is a name, trimmed; only a text of blanks is refused, with a message. What was read, written
// back, reads the same.
#include "fuzzcheck.h"
#include "poll/readings/sensorchoice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QString why;
    const std::optional<SensorChoice> choice = SensorChoice::parse(text, &why);
    if (!choice) {
        FUZZ_CHECK(text.trimmed().isEmpty());
        FUZZ_CHECK(why.startsWith(QLatin1String("--sensor ")));
        return 0;
    }
    FUZZ_CHECK(why.isEmpty() && choice->text == text);
    FUZZ_CHECK(choice->nid.has_value() == choice->uid.has_value());
    QString again;
    if (choice->nid) {
        FUZZ_CHECK(choice->name.isEmpty());
        again = QStringLiteral("%1:%2").arg(*choice->nid).arg(*choice->uid);
        // The numbers are the ones written, not a name that looks like them.
        const SensorRecord sensor { QString::number(*choice->uid) + QStringLiteral("x"),
                                    QString::number(*choice->nid) };
        FUZZ_CHECK(choice->matches(sensor));
    } else {
        FUZZ_CHECK(!choice->name.isEmpty() && choice->name == choice->name.trimmed());
        again = choice->name;
        SensorRecord sensor;
        sensor.sname = QStringLiteral(" ") + choice->name + QStringLiteral(" ");
        FUZZ_CHECK(choice->matches(sensor));
    }
    QString whyAgain;
    const std::optional<SensorChoice> back = SensorChoice::parse(again, &whyAgain);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(back->name == choice->name && back->nid == choice->nid && back->uid == choice->uid);
    return 0;
}
