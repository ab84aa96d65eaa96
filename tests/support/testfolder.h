#pragma once

#include "common/appfolder.h"
#include "shell/globals.h"
#include "tempfolder.h"

#include <QWidget>

// A fresh program folder and port map folder for one test; the shared state starts as at program start.
class TestFolder : public TempFolder {
public:
    TestFolder()
    {
        appfolder::set(dir.path());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
        resetGlobals();
    }

    static void resetGlobals()
    {
        globals::Sensors.assign({});
        globals::EditIndex = 0;
        globals::TempTable = ::TempTable {};
        globals::TempTableLoaded = false;
        globals::TempCelsius = 0;
        globals::TempFahrenheit = 0;
        globals::ControllerNID = 0;
        globals::ControllerPort = 0;
        globals::UnitIdText = QStringLiteral("0");
        globals::CancelRequest = false;
        globals::LinkBusy = false;
    }
};

// Writes a picture of a window for a person to look at, beside the test program.
inline void saveScreenshot(QWidget *w, const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
