#pragma once

#include "common/appfolder.h"
#include "shell/globals.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// A fresh program folder and port map folder for one test; the shared state starts as at program start.
class TestFolder
{
public:
    TestFolder()
    {
        QVERIFY2(dir.isValid(), "no temporary folder");
        appfolder::set(dir.path());
        QDir(dir.path()).mkdir(QStringLiteral("ports"));
        qputenv("KELVARN_PORTS", ports().toLocal8Bit());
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

    QString path(const QString &name) const { return dir.filePath(name); }
    QString ports() const { return dir.filePath(QStringLiteral("ports")); }

    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray read(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    bool exists(const QString &name) const { return QFile::exists(path(name)); }

    QTemporaryDir dir;
};

// Writes a picture of a window for a person to look at, beside the test program.
inline void saveScreenshot(QWidget *w, const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
