#pragma once

#include "registry/sensorbase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <vector>

// What the poller's benchmarks share: simulated controllers in a process of their own, and a folder with
// the demo table and a registry of sensors split over two networks.
namespace pollbench {

// A kelvarn-sim process: the given controllers ("12:017": COM number, network ID), each reaching the
// sensors 1 to `sensors`, answering after `delayMs`.
class SimProcess {
public:
    SimProcess(const QString &ports, int delayMs, const QStringList &controllers, int sensors)
    {
        QStringList args { QStringLiteral("--ports"), ports, QStringLiteral("--delay"),
                           QString::number(delayMs) };
        for (const QString &c : controllers)
            args << QStringLiteral("--controller") << c;
        for (int uid = 1; uid <= sensors; ++uid)
            args << QStringLiteral("--sensor") << QStringLiteral("%1:0:2457").arg(uid);
        m_sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kelvarn-sim"), args);
        m_sim.waitForStarted();
        const QString last = QStringLiteral("COM") + controllers.last().section(QLatin1Char(':'), 0, 0);
        for (int i = 0; i < 500 && !QFile::exists(QDir(ports).filePath(last)); ++i)
            QThread::msleep(10);
    }
    ~SimProcess()
    {
        m_sim.terminate();
        m_sim.waitForFinished();
    }
    qint64 pid() const { return m_sim.processId(); }

private:
    QProcess m_sim;
};

// Sensors 1 to `count`, the odd ones on network 17, the even ones on network 5.
inline std::vector<SensorRecord> twoNetworks(int count)
{
    std::vector<SensorRecord> sensors;
    for (int uid = 1; uid <= count; ++uid) {
        SensorRecord r;
        r.uid = QString::number(uid);
        r.nid = uid % 2 ? QStringLiteral("17") : QStringLiteral("5");
        r.sname = QStringLiteral("Sensor %1").arg(uid);
        sensors.push_back(r);
    }
    return sensors;
}

inline void writeRegistry(const QString &folder, const std::vector<SensorRecord> &sensors)
{
    QFile registry(QDir(folder).filePath(QStringLiteral("sensorbase.txt")));
    registry.open(QIODevice::WriteOnly);
    registry.write(sensorbase::format(sensors));
}

// The demo table and a port map folder (which KELVARN_PORTS names) in `folder`.
inline QString prepare(const QString &folder)
{
    const QString ports = QDir(folder).filePath(QStringLiteral("ports"));
    QDir().mkpath(ports);
    qputenv("KELVARN_PORTS", ports.toLocal8Bit());
    QFile::copy(QStringLiteral(KELVARN_SOURCE_DIR "/data/temptransfer.txt"),
                QDir(folder).filePath(QStringLiteral("temptransfer.txt")));
    return ports;
}

} // namespace pollbench
