// kelvarn-poll feeding monitoring, run as operators run it: the program against simulated controllers on
// pseudo-terminals, a real mosquitto broker and promtool.
#include "broker.h"
#include "influxserver.h"
#include "poll/run/pollstatus.h"
#include "pollfolder.h"
#include "simharness.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <sys/stat.h>

namespace {

const QString kPassword = QStringLiteral("k3lv-s3cret");

QString pollProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kelvarn-poll");
}

QJsonObject json(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "not JSON:" << text << error.errorString();
    return doc.object();
}

// One network, 017 on COM12: a greenhouse on a low battery at 25 °C and a cold store at 38.9 °C.
struct Site {
    Site() : sims(f.ports())
    {
        SimOptions o;
        o.nid = "017";
        o.sensors.insert(7, { "1", "2457", false });
        o.sensors.insert(12, { "0", "2000", false });
        sim = &sims.add(12, o);
        f.registry({ pollSensor("7", "17", "North Greenhouse"), pollSensor("12", "17", "Cold Store") });
        f.write(QStringLiteral("pw"), kPassword.toUtf8() + '\n');
    }

    QStringList arguments(const QStringList &more) const
    {
        return QStringList { QStringLiteral("--folder"), f.dir.path(),
                             QStringLiteral("--ports"),  QStringLiteral("COM12"),
                             QStringLiteral("--csv"),    f.path(QStringLiteral("h.csv")) }
        + more;
    }

    PollFolder f;
    SimHarness sims;
    ControllerSim *sim = nullptr;
};

struct Finished {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the poller to its end while the simulated controllers answer on this thread's event loop.
Finished runPoller(QProcess &p, const QStringList &arguments)
{
    p.start(pollProgram(), arguments);
    if (!p.waitForStarted())
        return {};
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000))
        return {};
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
             p.readAllStandardError() };
}

} // namespace

class TestPollFeed : public QObject {
    Q_OBJECT
private slots:
    // One round with every output on: the JSON lines, the broker's retained states and discovery, the
    // Prometheus file and the CSV tell the same story; a limit crossed is an alarm everywhere and status 3.
    void aRoundFeedsEveryOutput()
    {
        Site site;
        Broker broker({ QStringLiteral("poller"), kPassword, false });
        const QString prom = site.f.path(QStringLiteral("kelvarn.prom"));
        QProcess p;
        QByteArray cmdline;
        // The password is looked for while the poller waits for its first answer.
        connect(site.sim, &ControllerSim::commandReceived, &p, [&](const QByteArray &) {
            if (cmdline.isEmpty()) {
                QFile f(QStringLiteral("/proc/%1/cmdline").arg(p.processId()));
                if (f.open(QIODevice::ReadOnly))
                    cmdline = f.readAll();
            }
        });
        const Finished run
            = runPoller(p,
                        site.arguments({ "--format", "json", "--limit", "Cold Store:..90F", "--mqtt",
                                         broker.url("poller") + "/farm", "--mqtt-password-file",
                                         site.f.path("pw"), "--prometheus", prom }));
        QCOMPARE(run.code, exitcodes::kOutsideLimits);
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        QVERIFY(cmdline.contains("--mqtt-password-file"));
        for (const QByteArray &seen : { cmdline, run.out, run.err })
            QVERIFY(!seen.contains(kPassword.toUtf8()));

        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        const QJsonObject greenhouse = json(lines[0]);
        const QJsonObject store = json(lines[1]);
        QCOMPARE(greenhouse.value("name").toString(), QStringLiteral("North Greenhouse"));
        QCOMPARE(greenhouse.value("battery").toString(), QStringLiteral("LOW"));
        QCOMPARE(greenhouse.value("fahrenheit").toDouble(), 77.0);
        QVERIFY(greenhouse.value("alarm").isNull());
        QCOMPARE(store.value("celsius").toDouble(), 38.9);
        QCOMPARE(store.value("alarm").toString(), QStringLiteral("too warm"));
        QCOMPARE(store.value("port").toString(), QStringLiteral("COM12"));

        const auto retained = broker.retained();
        QCOMPARE(retained.value("farm/status"), QByteArray("offline"));
        QCOMPARE(json(retained.value("farm/n17_u7/state")), greenhouse);
        QCOMPARE(json(retained.value("farm/n17_u12/state")), store);
        const QJsonObject temperature
            = json(retained.value("homeassistant/sensor/farm_n17_u12/temperature/config"));
        QCOMPARE(temperature.value("device_class").toString(), QStringLiteral("temperature"));
        QCOMPARE(temperature.value("state_class").toString(), QStringLiteral("measurement"));
        QCOMPARE(temperature.value("state_topic").toString(), QStringLiteral("farm/n17_u12/state"));
        QStringList availability; // the poller's status: a failed reading shows unknown values instead
        for (const QJsonValue &a : temperature.value("availability").toArray())
            availability << a.toObject().value("topic").toString();
        QCOMPARE(availability, QStringList({ "farm/status" }));
        QCOMPARE(retained.value("farm/n17_u12/availability"), QByteArray("online"));
        QVERIFY(!temperature.contains("expire_after")); // one round: no interval to expire after
        QCOMPARE(temperature.value("device").toObject().value("name").toString(),
                 QStringLiteral("Cold Store"));
        const QJsonObject alarm
            = json(retained.value("homeassistant/binary_sensor/farm_n17_u12/alarm/config"));
        QCOMPARE(alarm.value("device_class").toString(), QStringLiteral("problem"));
        QVERIFY(alarm.value("unique_id").toString() != temperature.value("unique_id").toString());
        QVERIFY(retained.contains("homeassistant/binary_sensor/farm_n17_u7/battery/config"));

        QProcess promtool;
        promtool.setStandardInputFile(prom);
        promtool.start(QStringLiteral("promtool"), { "check", "metrics" });
        QVERIFY(promtool.waitForFinished(20000));
        QVERIFY2(promtool.exitCode() == 0, promtool.readAllStandardError().constData());
        const QByteArray metrics = site.f.read(QStringLiteral("kelvarn.prom"));
        QVERIFY(metrics.contains("kelvarn_alarm{nid=\"17\",uid=\"12\"} 1\n"));
        QVERIFY(metrics.contains("kelvarn_battery_low{nid=\"17\",uid=\"7\"} 1\n"));
        QVERIFY(metrics.contains("kelvarn_temperature_celsius{nid=\"17\",uid=\"12\"} 38.9\n"));
        QVERIFY(metrics.contains("kelvarn_sensor_info{nid=\"17\",uid=\"12\",name=\"Cold Store\"} 1\n"));
        QCOMPARE(site.f.read(QStringLiteral("h.csv")).count('\n'), 3); // the columns as ever: no alarm in it
    }

    // --format influx: a line per reading on stdout that InfluxDB takes whole, the run's units in the table
    // otherwise.
    void influxLinesAndUnits()
    {
        Site site;
        Finished run;
        {
            QProcess p;
            run = runPoller(p, site.arguments({ "--format", "influx" }));
        }
        QCOMPARE(run.code, exitcodes::kAllRead);
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        InfluxServer influx;
        const auto [status, answer] = influx.write(run.out);
        QVERIFY2(status == 204, answer.constData());
        const QJsonArray series = influx.series();
        QCOMPARE(series.size(), 2);
        for (const QJsonValue &one : series) {
            const QJsonObject s = one.toObject();
            QCOMPARE(s.value("tags").toObject().value("nid").toString(), QStringLiteral("17"));
            const QJsonArray columns = s.value("columns").toArray();
            const QJsonArray values = s.value("values").toArray().at(0).toArray();
            const auto field = [&](const char *name) {
                return values.at(columns.toVariantList().indexOf(QString::fromLatin1(name)));
            };
            if (s.value("tags").toObject().value("uid").toString() == QLatin1String("12")) {
                QCOMPARE(field("name").toString(), QStringLiteral("Cold Store"));
                QCOMPARE(field("celsius").toDouble(), 38.9);
            } else {
                QCOMPARE(field("name").toString(), QStringLiteral("North Greenhouse"));
                QCOMPARE(field("battery").toString(), QStringLiteral("LOW"));
                QCOMPARE(field("fahrenheit").toDouble(), 77.0);
            }
        }

        for (const auto &[units, shown, hidden] :
             { std::tuple { "si", "°C", "°F" }, std::tuple { "customary", "°F", "°C" } }) {
            QProcess p;
            const Finished table = runPoller(p, site.arguments({ "--units", units }));
            QCOMPARE(table.code, exitcodes::kAllRead);
            const QString text = QString::fromUtf8(table.out);
            QVERIFY2(text.contains(QString::fromUtf8(shown)) && !text.contains(QString::fromUtf8(hidden)),
                     qPrintable(text));
            QVERIFY2(text.contains(units == QLatin1String("si") ? "38.9" : "102.1"), qPrintable(text));
        }
    }

    // A login the broker refuses is one line naming the broker and why, and one counting the states it did
    // not get; the readings are kept all the same, and the run's status says the broker did not get them.
    void aRefusedLoginLosesNoRow()
    {
        Site site;
        Broker broker({ QStringLiteral("poller"), kPassword, false });
        qputenv("KELVARN_MQTT_PASSWORD", "wrong");
        QProcess p;
        const Finished run = runPoller(p, site.arguments({ "--mqtt", broker.url("poller") }));
        qunsetenv("KELVARN_MQTT_PASSWORD");
        QCOMPARE(run.code, exitcodes::kNotDelivered);
        const QList<QByteArray> lines = run.err.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("kelvarn-poll: MQTT broker " + broker.url().toUtf8()
                                     + ": refused the connection: "),
                 lines[0].constData());
        QCOMPARE(lines[1],
                 "kelvarn-poll: MQTT broker " + broker.url().toUtf8()
                     + ": 2 of 2 sensors' latest states were not delivered");
        QVERIFY(!run.err.contains("wrong"));
        QCOMPARE(site.f.read(QStringLiteral("h.csv")).count('\n'), 3);
        QVERIFY(run.out.contains("Cold Store"));
    }

    // The broker goes away during an --every run and comes back empty: the poller reconnects by itself and
    // the broker again holds every sensor's latest state.
    void theBrokerComesBack()
    {
        Site site;
        Broker broker;
        QProcess p;
        p.start(pollProgram(),
                site.arguments({ "--every", "1s", "--format", "json", "--mqtt", broker.url() }));
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(broker.retained("kelvarn/+/state").size() == 2, 20000);
        QCOMPARE(broker.retained("kelvarn/status").value("kelvarn/status"), QByteArray("online"));
        const QString before = json(broker.retained("kelvarn/n17_u12/state").value("kelvarn/n17_u12/state"))
                                   .value("time")
                                   .toString();
        broker.stop();
        QTest::qWait(2500); // rounds go by without the broker
        broker.start();
        QTRY_VERIFY_WITH_TIMEOUT(broker.retained("kelvarn/+/state").size() == 2, 30000);
        QCOMPARE(broker.retained("kelvarn/status").value("kelvarn/status"), QByteArray("online"));
        const QString after = json(broker.retained("kelvarn/n17_u12/state").value("kelvarn/n17_u12/state"))
                                  .value("time")
                                  .toString();
        QVERIFY2(after > before, qPrintable(before + " " + after));
        p.terminate();
        QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 20000);
        QCOMPARE(broker.retained("kelvarn/status").value("kelvarn/status"), QByteArray("offline"));
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.count("MQTT broker") >= 1, err.constData());
    }

    // --sensor reads only the sensors named; one that names no sensor is a mistake.
    void onlyTheSensorsChosen()
    {
        Site site;
        QProcess p;
        Finished run = runPoller(p, site.arguments({ "--format", "json", "--sensor", "17:7" }));
        QCOMPARE(run.code, exitcodes::kAllRead);
        QCOMPARE(run.out.count('\n'), 1);
        QCOMPARE(json(run.out).value("name").toString(), QStringLiteral("North Greenhouse"));
        QVERIFY(!site.sim->received().contains("AT#I012A0?"));
        QProcess q;
        run = runPoller(q, site.arguments({ "--sensor", "Pump House" }));
        QCOMPARE(run.code, exitcodes::kBadUsage);
        QCOMPARE(run.err, QByteArray("kelvarn-poll: --sensor Pump House: no such sensor in the registry\n"));
    }

    // A broker started after the poller is reached: the next rounds' states arrive, the status is online
    // while the poller runs, each sensor says its reading was good, and stopping says offline.
    void aLateBrokerIsReached()
    {
        Site site;
        const int port = loopback::freePort();
        QProcess p;
        p.start(pollProgram(),
                site.arguments({ "--every", "1s", "--format", "json", "--mqtt",
                                 QStringLiteral("mqtt://127.0.0.1:%1").arg(port) }));
        QVERIFY(p.waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).count('\n') >= 2,
                                 20000); // a round without the broker
        Broker broker({ {}, {}, false, port });
        QTRY_VERIFY_WITH_TIMEOUT(broker.retained("kelvarn/+/state").size() == 2, 30000);
        QCOMPARE(broker.retained("kelvarn/status").value("kelvarn/status"), QByteArray("online"));
        const auto availability = broker.retained("kelvarn/+/availability");
        QCOMPARE(availability.keys(),
                 QStringList({ "kelvarn/n17_u12/availability", "kelvarn/n17_u7/availability" }));
        QVERIFY2(availability.values() == QList<QByteArray>({ "online", "online" }),
                 broker.retained("kelvarn/+/state").value("kelvarn/n17_u12/state").constData());
        // Each entity expires after three of the rounds' intervals without a state.
        const QJsonObject temperature
            = json(broker.retained("homeassistant/sensor/kelvarn_n17_u7/temperature/config")
                       .value("homeassistant/sensor/kelvarn_n17_u7/temperature/config"));
        QCOMPARE(temperature.value("expire_after").toInt(), 3);
        p.terminate();
        QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 20000);
        QCOMPARE(p.exitCode(), exitcodes::kInterrupted);
        QCOMPARE(broker.retained("kelvarn/status").value("kelvarn/status"), QByteArray("offline"));
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.startsWith("kelvarn-poll: MQTT broker mqtt://127.0.0.1:" + QByteArray::number(port)
                                + ": Connection refused; trying again\n"),
                 err.constData());
    }

    // A FIFO or a device in the place of a file the poller reads or replaces is refused at once, status 2:
    // it would hold the run before its first round, or be replaced by a regular file.
    void whatIsNotAFileIsRefused_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("prometheus FIFO") << "prometheus fifo";
        QTest::newRow("prometheus device") << "prometheus /dev/null";
        QTest::newRow("registry FIFO") << "sensorbase.txt";
        QTest::newRow("table FIFO") << "temptransfer.txt";
    }
    void whatIsNotAFileIsRefused()
    {
        QFETCH(QString, what);
        Site site;
        QStringList more { "--format", "json" };
        QString path;
        if (what.startsWith("prometheus ")) {
            path = what.endsWith("fifo") ? site.f.path("kelvarn.prom") : QStringLiteral("/dev/null");
            more << "--prometheus" << path;
        } else {
            path = site.f.path(what);
            QFile::remove(path);
        }
        if (path != QLatin1String("/dev/null"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QProcess p;
        const Finished run = runPoller(p, site.arguments(more));
        QCOMPARE(run.code, exitcodes::kBadUsage);
        QVERIFY2(run.err.contains(QFile::encodeName(path) + ": not a regular file\n"), run.err.constData());
        QFileInfo after(path);
        QVERIFY(!after.isFile());
        if (path == QLatin1String("/dev/null")) {
            struct stat st { };
            QCOMPARE(::stat("/dev/null", &st), 0);
            QVERIFY(S_ISCHR(st.st_mode));
        }
    }
};

QTEST_GUILESS_MAIN(TestPollFeed)
#include "tst_pollfeed.moc"
