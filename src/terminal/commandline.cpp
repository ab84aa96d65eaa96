/*
 * Turns the terminal's arguments into Options and applies them to a loaded session. parse checks
 * each option as it reads it and returns either Options or a status with text to print. comPortOf
 * resolves the port argument to a COM number through the port directory. apply sets the port's
 * number, settings and flow control under one FailureNote checked once, then echo, the display
 * options and the log, and opens the port last.
 */
#include "commandline.h"

#include "common/failurenote.h"
#include "common/programlines.h"
#include "ports/portdirectory.h"
#include "serial/serialport.h"
#include "terminalsession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

namespace commandline {

namespace {

    // Status 2, printed to stderr, with the message built by programlines from the program's name
    // and the reason.
    Parsed failed(const QString &why)
    {
        const QString name = QCoreApplication::applicationName();
        return { std::nullopt, 2, programlines::error(name, programlines::mistake(name, why)), true };
    }

} // namespace

Parsed parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A serial terminal for talking by hand to a device on a serial port."));
    const QCommandLineOption help({ QStringLiteral("h"), QStringLiteral("help") },
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version({ QStringLiteral("V"), QStringLiteral("version") },
                                     QStringLiteral("Shows the version and ends."));
    const QCommandLineOption baud(
        { QStringLiteral("b"), QStringLiteral("baud") },
        QStringLiteral("Speed in bits per second (110 to 4000000, or what the line takes)."),
        QStringLiteral("BAUD"));
    const QCommandLineOption settings(QStringLiteral("settings"),
                                      QStringLiteral("Speed, parity (N E O M S), data bits, stop bits."),
                                      QStringLiteral("9600,N,8,1"));
    const QCommandLineOption flow(QStringLiteral("flow"), QStringLiteral("Flow control: none, xon or rts."),
                                  QStringLiteral("none|xon|rts"));
    const QCommandLineOption echo(QStringLiteral("echo"),
                                  QStringLiteral("Shows typed keys as they are sent."));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("Appends the received text to FILE."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption timestamps(QStringLiteral("timestamps"),
                                        QStringLiteral("Starts each received line with the time."));
    const QCommandLineOption hex(QStringLiteral("hex"), QStringLiteral("Shows received bytes in hex."));
    parser.addOptions({ help, version, baud, settings, flow, echo, log, timestamps, hex });
    parser.addPositionalArgument(QStringLiteral("DEVICE|COMn"),
                                 QStringLiteral("The port to open at start: a device such as /dev/ttyUSB0, "
                                                "or a number of the port directory such as COM3."),
                                 QStringLiteral("[DEVICE|COMn]"));

    // parse rather than process: help, version and errors come back in Parsed for the caller to
    // print, instead of the parser printing them and exiting.
    if (!parser.parse(arguments))
        return failed(parser.errorText());
    if (parser.isSet(help))
        return { std::nullopt, 0, parser.helpText(), false };
    if (parser.isSet(version))
        return { std::nullopt, 0,
                 QCoreApplication::applicationName() + QLatin1Char(' ')
                     + QCoreApplication::applicationVersion() + QLatin1Char('\n'),
                 false };

    Options o;
    const QStringList ports = parser.positionalArguments();
    // Only one positional port is taken; "COM3 COM4" fails with both named in the message.
    if (ports.size() > 1)
        return failed(QStringLiteral("one port at a time, not %1").arg(ports.join(QLatin1Char(' '))));
    if (!ports.isEmpty())
        o.port = ports.first();
    if (parser.isSet(baud)) {
        bool ok = false;
        // Any positive integer passes here, and the range is left to the port. "0" or "fast" fail.
        const qint32 b = parser.value(baud).toInt(&ok);
        if (!ok || b <= 0)
            return failed(QStringLiteral("not a speed: %1").arg(parser.value(baud)));
        o.baud = b;
    }
    if (parser.isSet(settings)) {
        try {
            // PortSettings parses and re-renders the text, so Options carries its own rendering. A
            // SerialError becomes a failure naming both the text and the reason.
            o.settings = PortSettings::parse(parser.value(settings)).text();
        } catch (const SerialError &e) {
            return failed(QStringLiteral("bad settings %1: %2")
                              .arg(parser.value(settings), QString::fromUtf8(e.what())));
        }
    }
    if (parser.isSet(flow)) {
        // The position in the list is the handshaking value: "XON" lowers to "xon", index 1,
        // Xon/Xoff. An unknown word gives −1 and fails.
        const int i = static_cast<int>(
            QStringList { QStringLiteral("none"), QStringLiteral("xon"), QStringLiteral("rts") }.indexOf(
                parser.value(flow).toLower()));
        if (i < 0)
            return failed(QStringLiteral("flow control is none, xon or rts, not %1").arg(parser.value(flow)));
        o.handshaking = i;
    }
    o.echo = parser.isSet(echo);
    o.log = parser.value(log);
    // value() is empty both when --log is absent and when it is given an empty name; isSet tells
    // the two apart.
    if (parser.isSet(log) && o.log.isEmpty())
        return failed(QStringLiteral("--log needs a file name"));
    o.timestamps = parser.isSet(timestamps);
    o.hex = parser.isSet(hex);
    return { o, 0, QString(), false };
}

int comPortOf(const QString &port, QString *failure)
{
    // Up to five digits match, so "COM99999" is recognised here but fails the 1..32767 check with
    // "no port", without falling through to the device lookup.
    static const QRegularExpression com(QStringLiteral("^COM([0-9]{1,5})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (const auto m = com.match(port); m.hasMatch()) {
        const int n = m.captured(1).toInt();
        if (n >= 1 && n <= 32767)
            return n;
        *failure = QStringLiteral("no port %1").arg(port);
        return 0;
    }
    // canonicalFilePath resolves links and is empty for a path that does not exist, so a missing
    // device fails before the directory is read.
    const QString device = QFileInfo(port).canonicalFilePath();
    if (device.isEmpty()) {
        *failure = QStringLiteral("%1: no such device").arg(port);
        return 0;
    }
    // A device plugged in since the directory last looked gets its number now, as it would at any start.
    const PortDirectory directory;
    // A result of 0 means the device got no number.
    if (const int n = directory.numberNewDeviceAt(device))
        return n;
    *failure = QStringLiteral("%1 has no number in the port directory %2").arg(port, directory.shownFolder());
    return 0;
}

QString settingsFor(const Options &options, const QString &base)
{
    PortSettings s;
    try {
        // --settings, when given, replaces base entirely. If the text is refused, s keeps its
        // default. -b then replaces only the speed: base "19200,E,7,1" with -b 9600 keeps E,7,1 at
        // 9600.
        s = PortSettings::parse(options.settings.value_or(base));
    } catch (const SerialError &) {
        // A saved text the port refuses is told by the load; this run starts from the usual framing.
    }
    if (options.baud)
        s.speed = *options.baud;
    return s.text();
}

void apply(const Options &options, int comPort, TerminalSession &session)
{
    SerialPort &port = session.port();
    FailureNote note;
    // Each setter runs under note.attempt, so a refused value does not stop the ones after it;
    // check() runs once after all three.
    if (comPort > 0)
        note.attempt([&] { port.setCommPort(static_cast<qint16>(comPort)); });
    // The port's current settings are the base, so -b alone changes the speed and nothing else.
    if (options.settings || options.baud)
        note.attempt([&] { port.setSettings(settingsFor(options, port.Settings())); });
    if (options.handshaking)
        note.attempt([&] { port.setHandshaking(*options.handshaking); });
    note.check();
    if (options.echo)
        session.setEcho(true);
    // These options can only turn display modes on; a mode not given on the command line keeps the
    // session's current value.
    if (options.timestamps || options.hex)
        session.setDisplayOptions(options.timestamps || session.timestamps(), options.hex || session.hex());
    if (!options.log.isEmpty())
        session.openLog(options.log, TerminalSession::LogMode::Append);
    // The port is opened only when one was named and it is not already open.
    if (comPort > 0 && !port.PortOpen())
        session.togglePort();
}

} // namespace commandline
