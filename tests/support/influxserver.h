#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "loopback.h"
#include "peerprocess.h"

// A real InfluxDB 1.x server on free loopback ports, with its data in a folder of its own, started by the
// test and ended by its PID: what it takes in is what Telegraf would hand it from the poller's lines.
class InfluxServer {
public:
    InfluxServer() : m_http(loopback::freePort()), m_rpc(loopback::freePort())
    {
        QVERIFY(m_dir.isValid());
        const QString conf
            = QStringLiteral(
                  "reporting-disabled = true\n"
                  "bind-address = \"127.0.0.1:%1\"\n"
                  "[meta]\n  dir = \"%2/meta\"\n"
                  "[data]\n  dir = \"%2/data\"\n  wal-dir = \"%2/wal\"\n  query-log-enabled = false\n"
                  "[http]\n  bind-address = \"127.0.0.1:%3\"\n  log-enabled = false\n")
                  .arg(m_rpc)
                  .arg(m_dir.path())
                  .arg(m_http);
        QFile file(m_dir.filePath(QStringLiteral("influxdb.conf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(conf.toUtf8());
        file.close();
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("influxd.log")));
        m_process.start(QStringLiteral("influxd"), { QStringLiteral("-config"), file.fileName() });
        QVERIFY2(m_process.waitForStarted(10000), "influxd did not start");
        QTRY_VERIFY_WITH_TIMEOUT(loopback::listening(m_http), 30000);
        QCOMPARE(post(QStringLiteral("/query"), "q=CREATE DATABASE kelvarn", true).first, 200);
    }
    ~InfluxServer() { endPeer(m_process, 10000); }

    // Writes line protocol: the HTTP status (204 when every line was taken) and the server's answer.
    QPair<int, QByteArray> write(const QByteArray &lines)
    {
        return post(QStringLiteral("/write?db=kelvarn&precision=ns"), lines, false);
    }
    // The answer to an InfluxQL query of the database, as JSON.
    QJsonObject query(const QString &q)
    {
        const auto [status, body]
            = post(QStringLiteral("/query?db=kelvarn&epoch=ns"), "q=" + q.toUtf8(), true);
        return status == 200 ? QJsonDocument::fromJson(body).object() : QJsonObject();
    }
    // Every series the database holds, one per set of tags.
    QJsonArray series()
    {
        return query(QStringLiteral("SELECT * FROM kelvarn GROUP BY *"))
            .value(QLatin1String("results"))
            .toArray()
            .at(0)
            .toObject()
            .value(QLatin1String("series"))
            .toArray();
    }

private:
    QPair<int, QByteArray> post(const QString &path, const QByteArray &body, bool form)
    {
        QProcess curl;
        QStringList args { QStringLiteral("-s"),
                           QStringLiteral("-o"),
                           QStringLiteral("-"),
                           QStringLiteral("-w"),
                           QStringLiteral("\n%{http_code}"),
                           QStringLiteral("--data-binary"),
                           QStringLiteral("@-") };
        if (form)
            args << QStringLiteral("-H") << QStringLiteral("Content-Type: application/x-www-form-urlencoded");
        args << QStringLiteral("http://127.0.0.1:%1%2").arg(m_http).arg(path);
        curl.start(QStringLiteral("curl"), args);
        curl.write(form ? QByteArray("q=") + QUrl::toPercentEncoding(QString::fromUtf8(body.mid(2))) : body);
        curl.closeWriteChannel();
        if (!curl.waitForFinished(30000))
            return { 0, "curl did not finish" };
        const QByteArray out = curl.readAllStandardOutput();
        const qsizetype cut = out.lastIndexOf('\n');
        return { out.mid(cut + 1).toInt(), out.left(cut) };
    }

    QTemporaryDir m_dir;
    int m_http;
    int m_rpc;
    QProcess m_process;
};
