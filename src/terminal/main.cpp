// Kelvarn Terminal: a serial terminal for talking by hand to any device on a serial port.
#include "commandline.h"
#include "common/fonts.h"
#include "common/processguards.h"
#include "common/programlines.h"
#include "frmTerminal.h"

#include <QApplication>
#include <cstdio>

namespace {

void identify()
{
    QCoreApplication::setApplicationName(QStringLiteral("kelvarn-terminal"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVARN_VERSION));
}

void print(const QString &text, bool toStderr)
{
    std::fputs(text.toLocal8Bit().constData(), toStderr ? stderr : stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    processguards::ignoreFileSizeSignal(); // a log past the file-size limit asks Retry/Cancel
    // The command line is read before any window exists: --help, --version and a bad option need no
    // display and end here.
    commandline::Options options;
    int comPort = 0;
    {
        QCoreApplication reader(argc, argv);
        identify();
        const commandline::Parsed parsed = commandline::parse(reader.arguments());
        if (!parsed.options) {
            print(parsed.text, parsed.toStderr);
            return parsed.status;
        }
        options = *parsed.options;
        if (!options.port.isEmpty()) {
            QString failure;
            comPort = commandline::comPortOf(options.port, &failure);
            if (comPort == 0) {
                print(programlines::error(QCoreApplication::applicationName(), failure), true);
                return 2;
            }
        }
    }

    QApplication app(argc, argv);
    identify();
    installFontSubstitutes();
    frmTerminal terminal;
    QObject::connect(&terminal, &frmTerminal::programEnded, &app, &QApplication::quit, Qt::QueuedConnection);
    terminal.show();
    commandline::apply(options, comPort, terminal.session());
    return app.exec();
}
