#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "loopback.h"
#include "peerprocess.h"

// A real ser2net on loopback serving the test's pseudo-terminals, from a YAML file the test writes;
// started in the foreground (-n) and ended by its PID.
class Ser2Net {
public:
    struct Tls {
        QString key, cert;
    };

    ~Ser2Net() { stop(); }

    // Serves `device` on a free loopback port: RFC 2217, or bare TCP; with TLS when `tls` names a key; with
    // `nodelay`, ser2net sends what it has at once instead of holding it until the last is acknowledged.
    quint16 serve(const QString &device, bool rfc2217 = true, const Tls &tls = {}, bool nodelay = false)
    {
        const auto port = static_cast<quint16>(loopback::freePort());
        QString accepter = QStringLiteral("%1,127.0.0.1,%2").arg(nodelay ? "tcp(nodelay)" : "tcp").arg(port);
        if (!tls.key.isEmpty())
            accepter = QStringLiteral("ssl(key=%1,cert=%2),").arg(tls.key, tls.cert) + accepter;
        if (rfc2217)
            accepter = QStringLiteral("telnet(rfc2217),") + accepter;
        // chardelay off: ser2net otherwise holds what the device says for a few character times, hoping for
        // more, which a request-and-reply dialogue pays for on every reply.
        m_yaml += QStringLiteral("connection: &c%1\n  accepter: %2\n  connector: serialdev,%3,9600n81,local\n"
                                 "  options:\n    chardelay: false\n")
                      .arg(m_ports.size())
                      .arg(accepter, device);
        m_ports << port;
        return port;
    }

    // Starts ser2net and waits until it listens on every port; false (and error() says why) when it does not.
    bool start()
    {
        QFile yaml(m_dir.filePath(QStringLiteral("ser2net.yaml")));
        if (!m_dir.isValid() || !yaml.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("no temporary folder"));
        yaml.write(m_yaml.toUtf8());
        yaml.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("ser2net"),
                        { QStringLiteral("-n"), QStringLiteral("-c"), yaml.fileName() });
        if (!m_process.waitForStarted())
            return fail(QStringLiteral("ser2net did not start (Debian package ser2net)"));
        // ser2net says nothing when it is ready: its ports are looked at until they take a connection.
        for (quint16 port : std::as_const(m_ports)) {
            for (int tries = 0; !loopback::listening(port); ++tries) {
                if (tries == 1000 || m_process.state() != QProcess::Running)
                    return fail(QStringLiteral("ser2net does not listen on port %1").arg(port));
                QThread::msleep(10);
            }
        }
        return true;
    }
    QString error() const { return m_error; }

    // Ends ser2net by its PID and waits for it, as a box being switched off would.
    void stop() { endPeer(m_process); }

    qint64 pid() const { return m_process.processId(); }

private:
    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    QString m_error;
    QTemporaryDir m_dir;
    QString m_yaml;
    QList<quint16> m_ports;
    QProcess m_process;
};
