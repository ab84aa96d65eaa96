#pragma once

#include "tempfolder.h"

#include <QSettings>

// A fresh folder (with its port map folder) and per-user settings location for one terminal test.
class TermFolder : public TempFolder {
public:
    TermFolder()
    {
        // Qt reads the settings location once a run: one temporary location for the whole test program,
        // emptied for each test.
        static QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvarn Terminal")).clear();
    }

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
};

// Writes a picture of a window for a person to look at, beside the test program.
inline void saveScreenshot(QWidget *w, const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
