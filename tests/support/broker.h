#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "loopback.h"
#include "peerprocess.h"

#include <csignal>
#include <unistd.h>

// A real mosquitto broker on a free loopback port, started by the test and ended by its PID; with a
// password file and an access list, or TLS with a certificate made here, when asked.
class Broker {
public:
    struct Options {
        QString user; // with a password: anonymous clients are refused
        QString password;
        bool tls = false;
        int port = 0; // 0: a free one
    };

    Broker() : Broker(Options {}) { }
    explicit Broker(Options options)
        : m_options(std::move(options)), m_port(m_options.port ? m_options.port : loopback::freePort())
    {
        start();
    }
    ~Broker() { stop(); }

    int port() const { return m_port; }
    QString caFile() const { return m_dir.filePath(QStringLiteral("cert.pem")); }
    QString url(const QString &userPart = {}) const
    {
        return QLatin1String(m_options.tls ? "mqtts://" : "mqtt://")
            + (userPart.isEmpty() ? QString() : userPart + '@') + QStringLiteral("127.0.0.1:%1").arg(m_port);
    }

    void start()
    {
        QVERIFY(m_dir.isValid());
        // No cap on a client's queue: mosquitto otherwise drops what a subscriber cannot take at once, and
        // the readback of a large registry's retained states would lose some of them.
        QStringList conf { QStringLiteral("listener %1 127.0.0.1").arg(m_port),
                           QStringLiteral("persistence false"), QStringLiteral("max_queued_messages 0") };
        // As root, mosquitto drops to its own user and could no longer read this private folder.
        if (::geteuid() == 0)
            conf << QStringLiteral("user root");
        if (m_options.user.isEmpty()) {
            conf << QStringLiteral("allow_anonymous true");
        } else {
            const QString pw = m_dir.filePath(QStringLiteral("passwords"));
            if (!QFile::exists(pw))
                QCOMPARE(quietly(QStringLiteral("mosquitto_passwd"),
                                 { "-c", "-b", pw, m_options.user, m_options.password }),
                         0);
            write(QStringLiteral("acl"),
                  QStringLiteral("user %1\ntopic readwrite #\n").arg(m_options.user).toUtf8());
            conf << QStringLiteral("allow_anonymous false") << QStringLiteral("password_file ") + pw
                 << QStringLiteral("acl_file ") + m_dir.filePath(QStringLiteral("acl"));
        }
        if (m_options.tls) {
            if (!QFile::exists(caFile()))
                QCOMPARE(quietly(QStringLiteral("openssl"),
                                 { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                   "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                                   "-keyout", m_dir.filePath("key.pem"), "-out", caFile() }),
                         0);
            conf << QStringLiteral("certfile ") + caFile()
                 << QStringLiteral("keyfile ") + m_dir.filePath("key.pem");
        }
        write(QStringLiteral("mosquitto.conf"), conf.join('\n').toUtf8() + '\n');
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("mosquitto.log")));
        m_process.start(QStringLiteral("mosquitto"),
                        { "-c", m_dir.filePath(QStringLiteral("mosquitto.conf")) });
        QVERIFY2(m_process.waitForStarted(5000), "mosquitto did not start");
        QTRY_VERIFY_WITH_TIMEOUT(listening(), 5000);
    }

    void stop() { endPeer(m_process); }

    // A broker that holds its connections and answers nothing (SIGSTOP), and one that goes on (SIGCONT).
    void pause(bool paused) const { ::kill(pid_t(m_process.processId()), paused ? SIGSTOP : SIGCONT); }

    // The retained messages under `filter`, as topic -> payload; `seconds` to take them all, or less once
    // `count` have come.
    QMap<QString, QByteArray> retained(const QString &filter = QStringLiteral("#"), int seconds = 1,
                                       int count = 0) const
    {
        QStringList args { "-h",   "127.0.0.1", "-p", QString::number(m_port),  "-t",
                           filter, "-v",        "-W", QString::number(seconds), "--retained-only" };
        if (!m_options.user.isEmpty())
            args << "-u" << m_options.user << "-P" << m_options.password;
        if (m_options.tls)
            args << "--cafile" << caFile();
        if (count > 0)
            args << "-C" << QString::number(count);
        QProcess sub;
        sub.start(QStringLiteral("mosquitto_sub"), args);
        // The event loop turns meanwhile: simulated controllers on this thread go on answering.
        if (!QTest::qWaitFor([&] { return sub.state() == QProcess::NotRunning; }, 10000 + seconds * 1000)) {
            sub.kill(); // what came so far is the answer; the caller compares it
            sub.waitForFinished(2000);
        }
        QMap<QString, QByteArray> messages;
        for (const QByteArray &line : sub.readAllStandardOutput().split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space > 0)
                messages.insert(QString::fromUtf8(line.left(space)), line.mid(space + 1));
        }
        return messages;
    }

private:
    static int quietly(const QString &program, const QStringList &arguments)
    {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(program, arguments);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    bool listening() const { return loopback::listening(m_port); }
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(m_dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    Options m_options;
    int m_port;
    QTemporaryDir m_dir;
    QProcess m_process;
};
