#pragma once

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// A fresh port map folder and per-user settings location for one terminal test.
class TermFolder {
public:
    TermFolder()
    {
        QVERIFY2(dir.isValid(), "no temporary folder");
        QDir(dir.path()).mkdir(QStringLiteral("ports"));
        qputenv("KELVARN_PORTS", ports().toLocal8Bit());
        // No device of the machine is ever numbered, watched or opened.
        QDir(dir.path()).mkdir(QStringLiteral("dev"));
        qputenv("KELVARN_DEVICES", dir.filePath(QStringLiteral("dev")).toLocal8Bit());
        // Qt reads the settings location once a run: one temporary location for the whole test program,
        // emptied for each test.
        static QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvarn Terminal")).clear();
    }

    QString ports() const { return dir.filePath(QStringLiteral("ports")); }
    QString path(const QString &name) const { return dir.filePath(name); }

    // Stores a value as the properties dialog does.
    static void store(const QString &key, const QString &value)
    {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvarn Terminal"));
        s.setValue(QStringLiteral("Properties/") + key, value);
    }
    static QString stored(const QString &key)
    {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvarn Terminal"));
        return s.value(QStringLiteral("Properties/") + key).toString();
    }

    QTemporaryDir dir;
};

// Writes a picture of a window for a person to look at, beside the test program.
inline void saveScreenshot(QWidget *w, const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
