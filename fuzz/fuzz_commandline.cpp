// kelvarn-terminal's command line: the input's parts between NUL bytes are the arguments after the
// program's name. A refused command line ends with status 2 and one line on stderr, naming the program and
// pointing at --help, whatever bytes the arguments hold. An accepted one has a speed above zero, a flow
// control it knows, settings the port reads and a log file named when there is a log; written back as
// arguments it reads the same, and the settings for the run hold its speed.
#include "fuzzcheck.h"
#include "serial/serialport.h"
#include "terminal/commandline.h"

#include <QCoreApplication>

namespace {

const QString kProgram = QStringLiteral("kelvarn-terminal");

bool same(const commandline::Options &a, const commandline::Options &b)
{
    return a.port == b.port && a.baud == b.baud && a.settings == b.settings && a.handshaking == b.handshaking
        && a.echo == b.echo && a.log == b.log && a.timestamps == b.timestamps && a.hex == b.hex;
}

QStringList writtenBack(const commandline::Options &o)
{
    static const QStringList flows { QStringLiteral("none"), QStringLiteral("xon"), QStringLiteral("rts") };
    QStringList args { kProgram };
    if (o.baud)
        args << QStringLiteral("--baud=%1").arg(*o.baud);
    if (o.settings)
        args << QStringLiteral("--settings=") + *o.settings;
    if (o.handshaking)
        args << QStringLiteral("--flow=") + flows.at(*o.handshaking);
    if (o.echo)
        args << QStringLiteral("--echo");
    if (!o.log.isEmpty())
        args << QStringLiteral("--log=") + o.log;
    if (o.timestamps)
        args << QStringLiteral("--timestamps");
    if (o.hex)
        args << QStringLiteral("--hex");
    if (!o.port.isEmpty())
        args << QStringLiteral("--") << o.port;
    return args;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QCoreApplication::setApplicationName(kProgram);
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    QStringList arguments { kProgram };
    if (size > 0)
        for (const QByteArray &part :
             QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)).split('\0'))
            arguments << QString::fromUtf8(part);
    const commandline::Parsed parsed = commandline::parse(arguments);

    if (!parsed.options) {
        if (parsed.status == 0) { // --help or --version
            FUZZ_CHECK(!parsed.toStderr && !parsed.text.isEmpty());
            return 0;
        }
        FUZZ_CHECK(parsed.status == 2 && parsed.toStderr);
        FUZZ_CHECK(parsed.text.startsWith(kProgram + QStringLiteral(": ")));
        FUZZ_CHECK(parsed.text.endsWith(QStringLiteral(" (see kelvarn-terminal --help)\n")));
        FUZZ_CHECK(parsed.text.count(QLatin1Char('\n')) == 1 && !parsed.text.contains(QLatin1Char('\r')));
        FUZZ_CHECK(!parsed.text.contains(QChar(0x1b)));
        return 0;
    }
    const commandline::Options &o = *parsed.options;
    FUZZ_CHECK(parsed.status == 0 && parsed.text.isEmpty());
    FUZZ_CHECK(!o.baud || *o.baud > 0);
    FUZZ_CHECK(!o.handshaking || (*o.handshaking >= 0 && *o.handshaking <= 2));
    if (o.settings) {
        PortSettings s;
        try {
            s = PortSettings::parse(*o.settings);
        } catch (const SerialError &) {
            FUZZ_CHECK(!"accepted settings the port refuses");
        }
        FUZZ_CHECK(s.text() == *o.settings);
    }
    const QString forRun = commandline::settingsFor(o, QStringLiteral("9600,n,8,1"));
    try {
        const PortSettings s = PortSettings::parse(forRun);
        FUZZ_CHECK(!o.baud || s.speed == *o.baud);
    } catch (const SerialError &) {
        FUZZ_CHECK(!"the settings for the run are not a settings text");
    }

    const commandline::Parsed again = commandline::parse(writtenBack(o));
    FUZZ_CHECK(again.options.has_value());
    FUZZ_CHECK(same(*again.options, o));
    return 0;
}
