#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QThread>

// kelvarn-sim in a process of its own: controllers given as "12:017" (COM number, network ID), each
// reaching units 1 to `sensors`, answering after `delayMs`.
class SimProcess
{
public:
    SimProcess(const QString &ports, const QStringList &controllers, int sensors, int delayMs)
    {
        QStringList args { QStringLiteral("--ports"), ports, QStringLiteral("--delay"), QString::number(delayMs) };
        for (const QString &c : controllers)
            args << QStringLiteral("--controller") << c;
        for (int uid = 1; uid <= sensors; ++uid)
            args << QStringLiteral("--sensor") << QStringLiteral("%1:0:2457").arg(uid);
        m_sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kelvarn-sim"), args);
        m_sim.waitForStarted();
        const QString last = QDir(ports).filePath(QStringLiteral("COM") + controllers.last().section(':', 0, 0));
        for (int i = 0; i < 500 && !QFile::exists(last); ++i)
            QThread::msleep(10);
    }
    ~SimProcess()
    {
        m_sim.terminate();
        m_sim.waitForFinished();
    }

private:
    QProcess m_sim;
};
