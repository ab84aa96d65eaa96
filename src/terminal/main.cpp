// Kelvarn Terminal: a serial terminal for talking by hand to any device on a serial port.
#include "common/fonts.h"
#include "common/processguards.h"
#include "frmTerminal.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    processguards::ignoreFileSizeSignal(); // a log past the file-size limit asks Retry/Cancel
    QApplication app(argc, argv);
    installFontSubstitutes();
    frmTerminal terminal;
    QObject::connect(&terminal, &frmTerminal::programEnded, &app, &QApplication::quit, Qt::QueuedConnection);
    terminal.show();
    return app.exec();
}
