#include "startup.h"

#include "frmMain.h"
#include "frmSplash.h"

#include <QApplication>
#include <QPointer>

frmMain *startConsole()
{
    // The operator may close the splash while the load waits on the ports: start-up goes on without it.
    QPointer<frmSplash> splash = new frmSplash;
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    QApplication::processEvents(); // paint it before the load takes its time

    auto *main = new frmMain;
    main->setAttribute(Qt::WA_DeleteOnClose);
    main->load();
    main->show();
    if (splash)
        splash->close();
    return main;
}
