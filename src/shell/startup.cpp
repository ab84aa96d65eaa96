#include "startup.h"

#include "frmMain.h"
#include "frmSplash.h"

#include <QApplication>

frmMain *startConsole()
{
    auto *splash = new frmSplash;
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    QApplication::processEvents(); // paint it before the load takes its time

    auto *main = new frmMain;
    main->setAttribute(Qt::WA_DeleteOnClose);
    main->load();
    main->show();
    splash->close();
    return main;
}
