#pragma once

#include "registry/sensorbase.h"
#include "tempfolder.h"

#include <vector>

// A registry record with the fields the poller uses.
inline SensorRecord pollSensor(const char *uid, const char *nid, const char *name)
{
    SensorRecord r;
    r.uid = QString::fromLatin1(uid);
    r.nid = QString::fromLatin1(nid);
    r.sname = QString::fromUtf8(name);
    return r;
}

// A table of rows one degree apart: 2000 mV at 0 °C, 20 mV less for each degree up to 100 °C. Raw readings
// that give whole millivolts: 3276 is 2000 mV, 2457 is 1500 mV, 1638 is 1000 mV.
inline QByteArray pollFixtureTable()
{
    QByteArray t = "Fixture table\r\nfor the poller's tests\r\nmV\tdegC\r\n";
    for (int c = -10; c <= 100; ++c)
        t += QByteArray::number(2000 - 20 * c) + '\t' + QByteArray::number(c) + "\r\n";
    return t;
}

// The registry and the table in a folder of their own, with a port map beside them. The pollers a test
// starts find their lock, their memory and their config file here too, and nowhere else.
class PollFolder : public TempFolder {
public:
    PollFolder()
    {
        write(QStringLiteral("temptransfer.txt"), pollFixtureTable());
        QDir(dir.path()).mkdir(QStringLiteral("run"));
        QFile::setPermissions(path(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path(QStringLiteral("run"))));
        qputenv("XDG_STATE_HOME", QFile::encodeName(path(QStringLiteral("state"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
    }
    ~PollFolder()
    {
        for (const char *name : { "XDG_RUNTIME_DIR", "XDG_STATE_HOME", "XDG_CONFIG_HOME" })
            qunsetenv(name);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void registry(const std::vector<SensorRecord> &sensors) const
    {
        write(QStringLiteral("sensorbase.txt"), sensorbase::format(sensors));
    }
};
