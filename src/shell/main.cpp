// kelvarn-console: the Kelvarn Management Console.
#include "common/processguards.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // Runs before the QApplication exists; startConsole then shows the main window before the
    // event loop starts.
    processguards::ignoreFileSizeSignal();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvarn Control"));
    QApplication::setApplicationVersion(QStringLiteral(KELVARN_VERSION));
    startConsole();
    return app.exec();
}
