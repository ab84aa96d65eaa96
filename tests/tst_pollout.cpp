// What the poller feeds to monitoring: limits and alarms, JSON lines, the Prometheus textfile, MQTT with
// Home Assistant discovery, each against the real tool (promtool, a mosquitto broker started here).
#include "broker.h"
#include "delayproxy.h"
#include "influxserver.h"
#include "poll/cli/pollarguments.h"
#include "poll/output/influxoutput.h"
#include "poll/output/mqttbacklog.h"
#include "poll/output/mqttdiscovery.h"
#include "poll/output/mqttkey.h"
#include "poll/output/mqttoutput.h"
#include "poll/output/mqttsettings.h"
#include "poll/output/outputlist.h"
#include "poll/output/prometheusfile.h"
#include "poll/output/readingjson.h"
#include "poll/readings/sensorlimits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

namespace {

Reading reading(QString name, QString uid, QString nid, QString battery, QString f, QString c,
                QString outcome)
{
    Reading r;
    r.time = QDateTime(QDate(2026, 12, 13), QTime(9, 30), QTimeZone(3600));
    r.name = std::move(name);
    r.uid = std::move(uid);
    r.nid = std::move(nid);
    r.port = outcome == QLatin1String("ok") ? 12 : 0;
    r.battery = std::move(battery);
    r.fahrenheit = std::move(f);
    r.celsius = std::move(c);
    r.outcome = std::move(outcome);
    return r;
}

std::vector<Reading> demoRound()
{
    Reading store = reading("Cold Store", "12", "17", "OK", "10.4", "-11.9", "ok");
    Reading greenhouse = reading("North \"Greenhouse\"\\1", "7", "17", "LOW", "69.7", "20.9", "ok");
    greenhouse.alarm = alarms::kTooWarm;
    return { store, greenhouse, reading("Workshop boiler", "3", "5", "", "", "", "refused") };
}

// `n` sensors of one round, all read, each with its own network and unit.
std::vector<Reading> largeRound(int n, const QString &minute = QStringLiteral("30"))
{
    std::vector<Reading> round;
    round.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        Reading r = reading(QStringLiteral("Sensor %1").arg(i), QString::number(i % 125 + 1),
                            QString::number(i / 125 + 1), "OK", "50.0", "10.0", "ok");
        r.time.setTime(QTime(9, minute.toInt()));
        round.push_back(r);
    }
    return round;
}

MqttSettings settingsFor(const QString &url, bool discovery = true)
{
    QString why;
    auto s = MqttSettings::parse(url, &why);
    if (!s)
        qWarning() << why;
    s->discovery = discovery;
    return *s;
}

// The registry entry a reading came from, with the device details given.
SensorRecord recordOf(const Reading &r, const QString &serial = {}, const QString &location = {})
{
    SensorRecord s;
    s.uid = r.uid;
    s.nid = r.nid;
    s.sname = r.name;
    s.serialnumber = serial;
    s.deployloc = location;
    return s;
}

std::vector<SensorRecord> registryOf(const std::vector<Reading> &readings)
{
    std::vector<SensorRecord> registry;
    for (const Reading &r : readings)
        registry.push_back(recordOf(r));
    return registry;
}

// What each value template renders to on its payload, rendered by Jinja2 as Home Assistant does.
QStringList rendered(const QList<QPair<QString, QByteArray>> &templatesAndPayloads)
{
    QJsonArray pairs;
    for (const auto &[text, payload] : templatesAndPayloads)
        pairs.append(QJsonArray { text, QString::fromUtf8(payload) });
    QProcess python;
    python.start(QStringLiteral("python3"),
                 { QStringLiteral(KELVARN_SOURCE_DIR "/tests/support/hatemplates.py") });
    python.write(QJsonDocument(pairs).toJson());
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || python.exitStatus() != QProcess::NormalExit
        || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    QStringList out;
    for (const QJsonValue &v : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        out << v.toString();
    return out;
}

// The state Home Assistant gives an entity on what its template rendered: "None" makes any entity unknown;
// a sensor takes the text; a binary sensor is on or off by its payloads, and ignores anything else (it
// keeps its last state), which shows here as "ignored".
QString entityState(const QJsonObject &config, bool binary, const QString &text)
{
    if (text == QLatin1String("None"))
        return QStringLiteral("unknown");
    if (!binary)
        return text;
    if (text == config.value("payload_on").toString("ON"))
        return QStringLiteral("on");
    if (text == config.value("payload_off").toString("OFF"))
        return QStringLiteral("off");
    return QStringLiteral("ignored: ") + text;
}

// The demo round published once through a client of its own, and what it said on stderr.
QString publishOnce(const MqttSettings &settings, int finishMs = 5000)
{
    QString errors;
    QTextStream err(&errors);
    MqttOutput mqtt(settings, err);
    if (!mqtt.start())
        return QStringLiteral("the client could not be set up");
    mqtt.publish(demoRound());
    mqtt.finish(finishMs);
    return errors;
}

} // namespace

class TestPollOutputs : public QObject {
    Q_OBJECT
private slots:
    void limits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sensor"); // empty: refused
        QTest::addColumn<double>("fahrenheit");
        QTest::addColumn<double>("celsius");
        QTest::addColumn<QString>("alarm");
        QTest::newRow("upper only, F") << "Pump House:..95F"
                                       << "Pump House" << 95.0 << 35.0 << "";
        QTest::newRow("above it") << "Pump House:..95F"
                                  << "Pump House" << 95.1 << 35.0 << "too warm";
        // Held in the unit given: 50.1 °F is above 50F though its °C shows 10.0.
        QTest::newRow("unit as given") << "Shed:..50F"
                                       << "Shed" << 50.1 << 10.0 << "too warm";
        QTest::newRow("both, C") << "Cold Store:-20C..-5c"
                                 << "Cold Store" << 10.4 << -12.0 << "";
        QTest::newRow("too cold") << "Cold Store:-20C..-5C"
                                  << "Cold Store" << -5.0 << -20.6 << "too cold";
        QTest::newRow("lower only") << "Boiler:140F.."
                                    << "Boiler" << 139.0 << 59.4 << "too cold";
        QTest::newRow("colon in the name") << "Shed: north:..30C"
                                           << "Shed: north" << 88.0 << 31.1 << "too warm";
        QTest::newRow("NID:UID") << "17:12:-20C..-5C"
                                 << "17:12" << -5.0 << -20.6 << "too cold";
        QTest::newRow("no unit") << "Shed:..95"
                                 << "" << 0.0 << 0.0 << "";
        QTest::newRow("no range") << "Shed:95F"
                                  << "" << 0.0 << 0.0 << "";
        QTest::newRow("no bound") << "Shed:.."
                                  << "" << 0.0 << 0.0 << "";
        QTest::newRow("no name") << ":..95F"
                                 << "" << 0.0 << 0.0 << "";
        QTest::newRow("upside down") << "Shed:30C..20C"
                                     << "" << 0.0 << 0.0 << "";
        QTest::newRow("words") << "Shed:cold..hot"
                               << "" << 0.0 << 0.0 << "";
    }
    void limits()
    {
        QFETCH(QString, text);
        QFETCH(QString, sensor);
        QFETCH(double, fahrenheit);
        QFETCH(double, celsius);
        QFETCH(QString, alarm);
        QString why;
        const auto limit = Limit::parse(text, &why);
        if (sensor.isEmpty()) {
            QVERIFY(!limit);
            QVERIFY2(why.startsWith("--limit " + text + ": "), qPrintable(why));
            return;
        }
        QVERIFY2(limit, qPrintable(why));
        QCOMPARE(limit->sensor.text.trimmed(), sensor);
        QCOMPARE(limit->alarmFor(fahrenheit, celsius), alarm);
    }

    // The options of the outputs, through the poller's whole command line: what is wrong is one line and
    // status 2 before anything is read.
    void outputOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("mistake"); // empty: accepted
        QTest::newRow("json") << QStringList { "--format", "json" } << "";
        QTest::newRow("bad format") << QStringList { "--format", "xml" }
                                    << "--format xml: the format is table, json or influx";
        QTest::newRow("limits, repeated") << QStringList { "--limit", "A:..95F", "--limit", "B:1C.." } << "";
        QTest::newRow("bad limit") << QStringList { "--limit", "A:95" } << "--limit A:95: ";
        QTest::newRow("influx") << QStringList { "--format", "influx" } << "";
        QTest::newRow("units") << QStringList { "--units", "si" } << "";
        QTest::newRow("bad units") << QStringList { "--units", "kelvin" }
                                   << "--units kelvin: the units are si or customary";
        QTest::newRow("sensors") << QStringList { "--sensor", "Pump House", "--sensor", "17:7" } << "";
        QTest::newRow("empty sensor")
            << QStringList { "--sensor", " " } << "--sensor needs a sensor's name or NID:UID";
        QTest::newRow("mqtt") << QStringList { "--mqtt", "mqtt://u@localhost/site", "--no-ha" } << "";
        QTest::newRow("password in the address")
            << QStringList { "--mqtt", "mqtt://u:secret@localhost" } << "a password on the command line";
        QTest::newRow("ca without tls") << QStringList { "--mqtt", "mqtt://h", "--mqtt-ca", "/x" }
                                        << "--mqtt-ca goes with an mqtts:// broker";
        QTest::newRow("ha prefix alone")
            << QStringList { "--ha-prefix", "ha" } << "--ha-prefix goes with --mqtt";
        QTest::newRow("wildcard prefix") << QStringList { "--mqtt", "mqtt://h", "--ha-prefix", "ha/#" }
                                         << "--ha-prefix ha/#: a topic prefix without + or #";
        QTest::newRow("missing password file")
            << QStringList { "--mqtt", "mqtt://u@h", "--mqtt-password-file", "/nonexistent/pw" }
            << "--mqtt-password-file /nonexistent/pw: ";
        QTest::newRow("password file without a user")
            << QStringList { "--mqtt", "mqtt://h", "--mqtt-password-file", "/etc/hostname" }
            << "--mqtt-password-file needs a user in the address: mqtt://USER@h";
        QTest::newRow("missing authority")
            << QStringList { "--mqtt", "mqtts://h", "--mqtt-ca", "/nonexistent/ca.pem" }
            << "--mqtt-ca /nonexistent/ca.pem: no such file; give the file of the authority";
        QTest::newRow("authority a folder") << QStringList { "--mqtt", "mqtts://h", "--mqtt-ca", "/etc" }
                                            << "--mqtt-ca /etc: not a readable file";
        QTest::newRow("scheme left out") << QStringList { "--mqtt", "kv:secret@h" } << "--mqtt the address: ";
    }
    void outputOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, mistake);
        QTemporaryDir folder;
        const auto command = pollarguments::parse(arguments, folder.path());
        if (mistake.isEmpty()) {
            const auto *wrong = std::get_if<pollarguments::Mistake>(&command);
            QVERIFY2(!wrong, wrong ? qPrintable(wrong->text) : "");
            QVERIFY(std::holds_alternative<PollSettings>(command));
            return;
        }
        const auto *wrong = std::get_if<pollarguments::Mistake>(&command);
        QVERIFY(wrong);
        QVERIFY2(wrong->text.contains(mistake), qPrintable(wrong->text));
        QVERIFY2(!wrong->text.contains("secret"), qPrintable(wrong->text));
    }

    // A service's config file carries limits and sensor choices, many of each, as the command line does.
    void configFileCarriesLimitsAndSensors()
    {
        QTemporaryDir folder;
        QFile conf(folder.filePath("poll.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(
            "limit = Cold Store:-5C..5C\nlimit = Pump House:..95F\nsensor = Cold Store\nsensor = 5:45\n"
            "prometheus = /tmp/k.prom\n");
        conf.close();
        const auto command = pollarguments::parse({ "--config", conf.fileName() }, folder.path());
        const auto *s = std::get_if<PollSettings>(&command);
        QVERIFY(s);
        QVERIFY(s->outputs.limits.of("Cold Store", "17", "12")
                && s->outputs.limits.of("Pump House", "5", "45"));
        QCOMPARE(s->outputs.sensors.size(), 2);
        QCOMPARE(s->outputs.prometheusPath, QStringLiteral("/tmp/k.prom"));
    }

    void sensorChoice()
    {
        QString why;
        const SensorRecord pump { "45", "5", "Pump House", {}, {}, {}, {}, {}, {}, {} };
        const SensorRecord shed { "3", "17", "Shed: north", {}, {}, {}, {}, {}, {}, {} };
        QVERIFY(SensorChoice::parse("Pump House", &why)->matches(pump));
        QVERIFY(SensorChoice::parse(" 5 : 45", &why)->matches(pump));
        QVERIFY(!SensorChoice::parse("5:3", &why)->matches(pump));
        QVERIFY(SensorChoice::parse("Shed: north", &why)->matches(shed)); // a name, colon and all
        QVERIFY(!SensorChoice::parse("pump house", &why)->matches(pump));
        QVERIFY(SensorChoice::parse("17:3", &why)->matches(shed));

        // A choice or a limit that names no sensor is a mistake, not a sensor left unwatched.
        const std::vector<SensorRecord> registry { pump, shed };
        Limits limits;
        QCOMPARE(selectSensors(registry, {}, limits, &why)->size(), size_t(2));
        const auto one = selectSensors(registry, { *SensorChoice::parse("17:3", &why) }, limits, &why);
        QVERIFY(one && one->size() == 1 && one->front().sname == shed.sname);
        QVERIFY(!selectSensors(registry, { *SensorChoice::parse("Pump", &why) }, limits, &why));
        QCOMPARE(why, QStringLiteral("--sensor Pump: no such sensor in the registry"));
        limits.add(*Limit::parse("Pump Hose:..95F", &why));
        QVERIFY(!selectSensors(registry, {}, limits, &why));
        QCOMPARE(why, QStringLiteral("--limit Pump Hose: no sensor of that name in the registry"));
    }

    // Only a good reading has an alarm, held against its own sensor's limits.
    void alarmsOfReadings()
    {
        QString why;
        Limits limits;
        limits.add(*Limit::parse("Cold Store:..-15C", &why));
        auto round = demoRound();
        for (Reading &r : round)
            limits.mark(r);
        QCOMPARE(round[0].alarm, QStringLiteral("too warm"));
        QCOMPARE(round[1].alarm, QString()); // no limit of its own: a stale alarm is cleared
        round[2].name = "Cold Store";
        limits.mark(round[2]);
        QCOMPARE(round[2].alarm, QString()); // refused: nothing to hold against the limit
    }

    // The password file's first line is the password; the environment's is the fallback.
    void mqttPassword()
    {
        QTemporaryDir folder;
        QFile file(folder.filePath("pw"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("s3cret\nsecond line\n");
        file.close();
        qputenv("KELVARN_MQTT_PASSWORD", "from-env");
        auto command = pollarguments::parse({ "--mqtt", "mqtt://u@h" }, folder.path());
        QCOMPARE(std::get<PollSettings>(command).outputs.mqtt->password, QStringLiteral("from-env"));
        command = pollarguments::parse({ "--mqtt", "mqtt://u@h", "--mqtt-password-file", file.fileName() },
                                       folder.path());
        QCOMPARE(std::get<PollSettings>(command).outputs.mqtt->password, QStringLiteral("s3cret"));
        qunsetenv("KELVARN_MQTT_PASSWORD");
    }

    void jsonLine()
    {
        const auto round = demoRound();
        const QJsonObject good = QJsonDocument::fromJson(readingjson::line(round[1])).object();
        QCOMPARE(good.value("time").toString(), QStringLiteral("2026-12-13T09:30:00+01:00"));
        QCOMPARE(good.value("name").toString(), round[1].name);
        QCOMPARE(good.value("uid").toDouble(), 7.0);
        QCOMPARE(good.value("nid").toDouble(), 17.0);
        QCOMPARE(good.value("port").toString(), QStringLiteral("COM12"));
        QCOMPARE(good.value("battery").toString(), QStringLiteral("LOW"));
        QCOMPARE(good.value("fahrenheit").toDouble(), 69.7);
        QCOMPARE(good.value("celsius").toDouble(), 20.9);
        QCOMPARE(good.value("outcome").toString(), QStringLiteral("ok"));
        QCOMPARE(good.value("alarm").toString(), QStringLiteral("too warm"));
        const QJsonObject failed = QJsonDocument::fromJson(readingjson::line(round[2])).object();
        for (const char *missing : { "port", "battery", "fahrenheit", "celsius", "alarm" })
            QVERIFY2(failed.value(missing).isNull(), missing);
        QCOMPARE(failed.value("outcome").toString(), QStringLiteral("refused"));
        QVERIFY(!readingjson::line(round[0]).contains('\n'));
    }

    // promtool accepts the file; its values are the readings'; the time of the last good reading outlives a
    // failed round and the run that wrote it.
    void prometheusFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("kelvarn.prom");
        Limits limits;
        QString why;
        limits.add(*Limit::parse("Cold Store:-20C..41F", &why));
        auto round = demoRound();
        const QDateTime start = round[0].time;
        {
            PrometheusFile prom(path, limits);
            QVERIFY2(prom.write(round, start, 1.25, &why), qPrintable(why));
        }
        QCOMPARE(QFileInfo(path).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);
        QProcess promtool;
        promtool.setStandardInputFile(path);
        promtool.start("promtool", { "check", "metrics" });
        QVERIFY(promtool.waitForFinished(20000));
        QVERIFY2(promtool.exitCode() == 0, promtool.readAllStandardError().constData());

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        const QByteArray store = "{nid=\"17\",uid=\"12\"}";
        const QByteArray greenhouse = "{nid=\"17\",uid=\"7\"}";
        const QByteArray boiler = "{nid=\"5\",uid=\"3\"}";
        const qint64 at = start.toSecsSinceEpoch();
        for (const QByteArray &line :
             { "kelvarn_temperature_celsius" + store + " -11.9", "kelvarn_battery_low" + store + " 0",
               "kelvarn_battery_low" + greenhouse + " 1", "kelvarn_reading_ok" + boiler + " 0",
               "kelvarn_alarm" + greenhouse + " 1", "kelvarn_alarm" + store + " 0",
               "kelvarn_limit_low_celsius" + store + " -20", "kelvarn_limit_high_celsius" + store + " 5",
               "kelvarn_last_good_reading_timestamp_seconds" + store + " " + QByteArray::number(at),
               // Never read: a series all the same, at 0, for the silent-sensor rule.
               "kelvarn_last_good_reading_timestamp_seconds" + boiler + " 0",
               // The name rides on the info metric; quotes and backslashes escaped.
               QByteArray("kelvarn_sensor_info{nid=\"17\",uid=\"12\",name=\"Cold Store\"} 1"),
               QByteArray(
                   "kelvarn_sensor_info{nid=\"17\",uid=\"7\",name=\"North \\\"Greenhouse\\\"\\\\1\"} 1"),
               "kelvarn_round_timestamp_seconds " + QByteArray::number(at),
               QByteArray("kelvarn_round_duration_seconds 1.25") })
            QVERIFY2(text.contains(line + '\n'), line.constData());
        QVERIFY(!text.contains("kelvarn_temperature_celsius" + boiler));
        QVERIFY(!text.contains("name=\"Cold Store\",") && !text.contains("kelvarn_alarm{name"));

        // The next run: the store, renamed, fails; its series and its last good time stay.
        round[0] = reading("Cold Room", "12", "17", "", "", "", "no reply");
        PrometheusFile next(path, limits);
        QVERIFY(next.write(round, start.addSecs(600), 1, &why));
        f.close();
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray later = f.readAll();
        QVERIFY(later.contains("kelvarn_last_good_reading_timestamp_seconds" + store + " "
                               + QByteArray::number(at) + '\n'));
        QVERIFY(later.contains("kelvarn_reading_ok" + store + " 0\n"));
        QVERIFY(later.contains("kelvarn_sensor_info{nid=\"17\",uid=\"12\",name=\"Cold Room\"} 1\n"));
    }

    // A file written with the name among every series' labels hands its last good times on by NID and UID,
    // a name that ends as a label would (`,uid=`) taken whole.
    void prometheusTakesOverAnOlderFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("kelvarn.prom");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("kelvarn_last_good_reading_timestamp_seconds{name=\"Cold "
                  "\\\"Store,uid=\",uid=\"12\",nid=\"17\"} 1765614600\n"
                  // times no 64-bit count of seconds holds: no last-good time (nor undefined behaviour)
                  "kelvarn_last_good_reading_timestamp_seconds{uid=\"13\",nid=\"17\"} 17e+618200\n"
                  "kelvarn_last_good_reading_timestamp_seconds{uid=\"14\",nid=\"17\"} 9.3e18\n");
        old.close();
        Limits limits;
        PrometheusFile prom(path, limits);
        const QByteArray text = prom.text({ reading("Cold Store", "12", "17", "", "", "", "no reply"),
                                            reading("Far Store", "13", "17", "", "", "", "no reply"),
                                            reading("Farther Store", "14", "17", "", "", "", "no reply") },
                                          QDateTime::currentDateTime(), 1);
        QVERIFY2(
            text.contains("kelvarn_last_good_reading_timestamp_seconds{nid=\"17\",uid=\"12\"} 1765614600\n"),
            text.constData());
        QVERIFY2(text.contains("kelvarn_last_good_reading_timestamp_seconds{nid=\"17\",uid=\"13\"} 0\n"),
                 text.constData());
        QVERIFY2(text.contains("kelvarn_last_good_reading_timestamp_seconds{nid=\"17\",uid=\"14\"} 0\n"),
                 text.constData());
    }

    // README's alerting rules are valid, and the silent-sensor rule fires for a sensor never read, with its
    // name, from the series the poller writes.
    void readmeRulesAndTheSilentSensor()
    {
        QTemporaryDir dir;
        const QString rules = dir.filePath("rules.yml");
        QFile readme(QStringLiteral(KELVARN_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QByteArray text = readme.readAll();
        const qsizetype at = text.indexOf("```yaml\ngroups:");
        QVERIFY2(at >= 0, "README has no rules");
        const qsizetype from = text.indexOf('\n', at) + 1;
        QFile file(rules);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.mid(from, text.indexOf("```", from) - from));
        file.close();
        QProcess check;
        check.start("promtool", { "check", "rules", rules });
        QVERIFY(check.waitForFinished(30000));
        QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput() + check.readAllStandardError());

        // A round at 6000 s reads the store, never the boiler (both series held from the start). At 2 h only
        // the boiler has been silent for an hour; at 30 min nothing has yet.
        std::vector<Reading> round { reading("Cold Store", "12", "17", "OK", "10.4", "-11.9", "ok"),
                                     reading("Workshop boiler", "3", "5", "", "", "", "refused") };
        for (Reading &r : round)
            r.time = QDateTime::fromSecsSinceEpoch(6000, QTimeZone::utc());
        Limits limits;
        PrometheusFile prom(dir.filePath("kelvarn.prom"), limits);
        QByteArray series;
        for (const QByteArray &sample : prom.text(round, round[0].time, 1).split('\n')) {
            if (sample.isEmpty() || sample.startsWith('#'))
                continue;
            const qsizetype blank = sample.lastIndexOf(' ');
            series += "      - series: '" + sample.left(blank).replace('\'', "''") + "'\n        values: '"
                + sample.mid(blank + 1) + "+0x150'\n";
        }
        QFile tests(dir.filePath("tests.yml"));
        QVERIFY(tests.open(QIODevice::WriteOnly));
        tests.write(
            "rule_files: [" + rules.toUtf8()
            + "]\nevaluation_interval: 1m\ntests:\n  - interval: 1m\n"
              "    input_series:\n"
            + series
            + "    alert_rule_test:\n"
              "      - eval_time: 2h\n"
              "        alertname: KelvarnSensorSilent\n"
              "        exp_alerts:\n"
              "          - exp_labels: {nid: '5', uid: '3', name: Workshop boiler}\n"
              "            exp_annotations: {summary: Workshop boiler has not been read for an hour}\n"
              "      - eval_time: 30m\n"
              "        alertname: KelvarnSensorSilent\n"
              "        exp_alerts: []\n");
        tests.close();
        QProcess test;
        test.start("promtool", { "test", "rules", tests.fileName() });
        QVERIFY(test.waitForFinished(30000));
        QVERIFY2(test.exitCode() == 0, test.readAllStandardOutput() + test.readAllStandardError());
    }

    // InfluxDB takes every line whole, names with the protocol's own characters and a control character
    // among them, and gives back each reading's fields; what a reading lacks is left out, not zero.
    void influxLines()
    {
        std::vector<Reading> round = demoRound();
        round.push_back(reading("Shed, north = \"big\" \\\nx\\", "9", "17", "OK", "41.0", "5.0", "ok"));
        round.push_back(reading("Loft", " 21", "017 ", "LOW", "-4.2", "-20.1", "ok"));
        QByteArray lines;
        for (const Reading &r : round) {
            const QByteArray line = InfluxOutput::line(r);
            QVERIFY(!line.contains('\n'));
            lines += line + '\n';
        }
        InfluxServer influx;
        const auto [status, answer] = influx.write(lines);
        QVERIFY2(status == 204, answer.constData());
        const QJsonArray series = influx.series();
        QCOMPARE(series.size(), qsizetype(round.size()));
        QHash<QString, QVariantMap> byKey;
        for (const QJsonValue &one : series) {
            const QJsonObject s = one.toObject();
            const QVariantList columns = s.value("columns").toArray().toVariantList();
            const QVariantList values = s.value("values").toArray().at(0).toArray().toVariantList();
            QVariantMap fields;
            for (qsizetype i = 0; i < columns.size(); ++i)
                if (!values.at(i).isNull())
                    fields.insert(columns.at(i).toString(), values.at(i));
            const QJsonObject tags = s.value("tags").toObject();
            byKey.insert(tags.value("nid").toString() + ':' + tags.value("uid").toString(), fields);
        }
        for (const Reading &r : round) {
            const QString key
                = QString::number(r.nid.trimmed().toInt()) + ':' + QString::number(r.uid.trimmed().toInt());
            QVERIFY2(byKey.contains(key), qPrintable(key));
            const QVariantMap f = byKey.value(key);
            QCOMPARE(f.value("time").toLongLong(), r.time.toMSecsSinceEpoch() * 1000000);
            QCOMPARE(f.value("name").toString(), QString(r.name).replace('\n', '?'));
            QCOMPARE(f.value("outcome").toString(), r.outcome);
            QCOMPARE(f.value("ok").toBool(), r.ok());
            for (const auto &[name, text] :
                 { std::pair { "battery", r.battery }, std::pair { "alarm", r.alarm },
                   std::pair { "port", r.port ? comName(r.port) : QString() } })
                QCOMPARE(f.value(name).toString(), text);
            for (const auto &[name, text] :
                 { std::pair { "fahrenheit", r.fahrenheit }, std::pair { "celsius", r.celsius } }) {
                QCOMPARE(f.contains(name), !text.isEmpty());
                if (!text.isEmpty())
                    QCOMPARE(f.value(name).toDouble(), text.toDouble());
            }
        }
    }

    // A reader opening the file while rounds are written finds a whole file every time.
    void prometheusReaderNeverSeesHalf()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("kelvarn.prom");
        Limits limits;
        std::vector<Reading> many;
        for (int i = 0; i < 500; ++i)
            many.push_back(reading(QStringLiteral("Sensor %1").arg(i), QString::number(i % 125), "17", "OK",
                                   "50.0", "10.0", "ok"));
        PrometheusFile prom(path, limits);
        QString why;
        QVERIFY(prom.write(many, many[0].time, 1, &why));
        std::atomic<bool> done { false };
        std::atomic<int> reads { 0 }, partial { 0 };
        std::thread reader([&] {
            while (!done) {
                QFile f(path);
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                ++reads;
                if (!f.readAll().endsWith("kelvarn_round_duration_seconds 1\n"))
                    ++partial;
            }
        });
        for (int i = 0; i < 100; ++i)
            QVERIFY(prom.write(many, many[0].time, 1, &why));
        done = true;
        reader.join();
        QVERIFY(reads > 0);
        QCOMPARE(partial.load(), 0);
    }

    void mqttAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("broker"); // empty: refused
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("plain") << "mqtt://broker.local"
                               << "mqtt://broker.local:1883"
                               << ""
                               << "kelvarn";
        QTest::newRow("tls, user, prefix") << "mqtts://ops@10.0.0.5/site/north/"
                                           << "mqtts://10.0.0.5:8883"
                                           << "ops"
                                           << "site/north";
        QTest::newRow("port") << "mqtt://h:1999/k"
                              << "mqtt://h:1999"
                              << ""
                              << "k";
        QTest::newRow("password in it") << "mqtt://ops:hunter2@h"
                                        << ""
                                        << ""
                                        << "";
        QTest::newRow("scheme left out") << "kv:hunter2@h"
                                         << ""
                                         << ""
                                         << "";
        QTest::newRow("one slash") << "mqtt:/hunter2@h"
                                   << ""
                                   << ""
                                   << "";
        QTest::newRow("user of another scheme") << "http://hunter2@h"
                                                << ""
                                                << ""
                                                << "";
        QTest::newRow("http") << "http://h"
                              << ""
                              << ""
                              << "";
        QTest::newRow("wildcard prefix") << "mqtt://h/a/#"
                                         << ""
                                         << ""
                                         << "";
        QTest::newRow("no host") << "mqtt:///x"
                                 << ""
                                 << ""
                                 << "";
    }
    void mqttAddresses()
    {
        QFETCH(QString, url);
        QFETCH(QString, broker);
        QFETCH(QString, user);
        QFETCH(QString, prefix);
        QString why;
        const auto s = MqttSettings::parse(url, &why);
        QCOMPARE(bool(s), !broker.isEmpty());
        if (!s) {
            QVERIFY(!why.contains("hunter2"));
            return;
        }
        QCOMPARE(s->broker(), broker);
        QCOMPARE(s->user, user);
        QCOMPARE(s->prefix, prefix);
    }

    // A round's states and discovery, retained, read back by a subscriber; online while running, offline
    // after; each sensor's availability topic follows its own reading, and its entities expire after the
    // interval given.
    void mqttPublishesARound()
    {
        Broker broker;
        QString why;
        auto settings = MqttSettings::parse(broker.url(), &why);
        QVERIFY(settings);
        settings->expireAfterSeconds = 180;
        QString errors;
        QTextStream err(&errors);
        const auto round = demoRound();
        {
            MqttOutput mqtt(*settings, err);
            QVERIFY(mqtt.start());
            QTRY_VERIFY(mqtt.connected());
            mqtt.publish(round);
            QTRY_COMPARE(broker.retained("kelvarn/status").value("kelvarn/status"), QByteArray("online"));
            mqtt.finish(5000);
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        const auto messages = broker.retained();
        QCOMPARE(messages.value("kelvarn/status"), QByteArray("offline"));
        for (const Reading &r : round) {
            const QString key = mqttkey::of(r);
            const QByteArray state = messages.value("kelvarn/" + key + "/state");
            QCOMPARE(QJsonDocument::fromJson(state).object(), readingjson::object(r));
            QCOMPARE(messages.value("kelvarn/" + key + "/availability"),
                     QByteArray(r.ok() ? "online" : "offline"));
            const QJsonObject temperature
                = QJsonDocument::fromJson(
                      messages.value("homeassistant/sensor/kelvarn_" + key + "/temperature/config"))
                      .object();
            QCOMPARE(temperature.value("device_class").toString(), QStringLiteral("temperature"));
            QCOMPARE(temperature.value("state_class").toString(), QStringLiteral("measurement"));
            QCOMPARE(temperature.value("state_topic").toString(), "kelvarn/" + key + "/state");
            // Available while the poller is online: a sensor whose reading failed shows unknown values.
            QStringList availability;
            for (const QJsonValue &a : temperature.value("availability").toArray())
                availability << a.toObject().value("topic").toString() + '='
                        + a.toObject().value("payload_available").toString();
            QCOMPARE(availability, QStringList({ "kelvarn/status=online" }));
            QVERIFY(
                !temperature.contains("availability_topic")); // Home Assistant takes one form or the other
            QCOMPARE(temperature.value("expire_after").toInt(), 180);
            QCOMPARE(temperature.value("device").toObject().value("name").toString(), r.name);
            QCOMPARE(temperature.value("unique_id").toString(), "kelvarn_" + key + "_temperature");
            const QJsonObject alarm
                = QJsonDocument::fromJson(
                      messages.value("homeassistant/binary_sensor/kelvarn_" + key + "/alarm/config"))
                      .object();
            QCOMPARE(alarm.value("device_class").toString(), QStringLiteral("problem"));
            QCOMPARE(alarm.value("expire_after").toInt(), 180);
            QCOMPARE(alarm.value("availability").toArray(), temperature.value("availability").toArray());
            QVERIFY(messages.contains("homeassistant/binary_sensor/kelvarn_" + key + "/battery/config"));
        }
    }

    // Discovery as Home Assistant reads it today: only keys of its current schema (no object_id), a device
    // with the registry's serial number and location where the registry has them, the operator's units, and
    // IDs of their own for two pollers with their own prefixes on one broker.
    void mqttDiscoveryAsHomeAssistantReadsIt()
    {
        Broker broker;
        const auto round = demoRound();
        std::vector<SensorRecord> registry { recordOf(round[0], " KV-2291 ", "Cold store room"),
                                             recordOf(round[1], {}, "North greenhouse"), recordOf(round[2]) };
        for (const QString &prefix : { QString(), QStringLiteral("/site-north") }) {
            QString errors;
            QTextStream err(&errors);
            MqttOutput mqtt(settingsFor(broker.url() + prefix), err);
            QVERIFY(mqtt.start());
            mqtt.publish(round, &registry);
            QCOMPARE(mqtt.finish(5000), 0);
            QVERIFY2(errors.isEmpty(), qPrintable(errors));
        }
        const QSet<QString> common { "availability",
                                     "availability_mode",
                                     "availability_template",
                                     "availability_topic",
                                     "default_entity_id",
                                     "device",
                                     "device_class",
                                     "enabled_by_default",
                                     "encoding",
                                     "entity_category",
                                     "entity_picture",
                                     "expire_after",
                                     "force_update",
                                     "icon",
                                     "json_attributes_template",
                                     "json_attributes_topic",
                                     "name",
                                     "origin",
                                     "payload_available",
                                     "payload_not_available",
                                     "platform",
                                     "qos",
                                     "state_topic",
                                     "unique_id",
                                     "value_template" };
        const QMap<QString, QSet<QString>> schema {
            { "sensor",
              common
                  + QSet<QString> { "last_reset_value_template", "options", "state_class",
                                    "suggested_display_precision", "unit_of_measurement" } },
            { "binary_sensor", common + QSet<QString> { "off_delay", "payload_off", "payload_on" } },
        };
        const auto configs = broker.retained("homeassistant/#");
        QCOMPARE(configs.size(), 18); // 3 sensors, 3 entities each, 2 pollers
        QSet<QString> uniqueIds;
        QMap<QString, QSet<QString>> devicesOfPrefix;
        for (auto it = configs.begin(); it != configs.end(); ++it) {
            const QString component = it.key().section('/', 1, 1);
            const QJsonObject config = QJsonDocument::fromJson(it.value()).object();
            QVERIFY2(!config.isEmpty(), qPrintable(it.key()));
            for (const QString &k : config.keys())
                QVERIFY2(schema.value(component).contains(k), qPrintable(it.key() + ": " + k));
            for (const char *required : { "unique_id", "name", "state_topic", "value_template", "device" })
                QVERIFY2(config.contains(required), qPrintable(it.key() + ": " + required));
            QCOMPARE(config.value("origin").toObject().value("name").toString(),
                     QStringLiteral("kelvarn-poll"));
            uniqueIds.insert(config.value("unique_id").toString());

            const QString prefix = config.value("state_topic").toString().section('/', 0, 0);
            const QJsonObject device = config.value("device").toObject();
            devicesOfPrefix[prefix].insert(device.value("identifiers").toArray().first().toString());
            const QString name = device.value("name").toString();
            const auto record = std::find_if(registry.begin(), registry.end(),
                                             [&](const SensorRecord &s) { return s.sname == name; });
            QVERIFY2(record != registry.end(), qPrintable(name));
            QCOMPARE(device.value("serial_number").toString(), record->serialnumber.trimmed());
            QCOMPARE(device.contains("serial_number"), !record->serialnumber.isEmpty());
            QCOMPARE(device.value("suggested_area").toString(), record->deployloc);
            QCOMPARE(device.contains("suggested_area"), !record->deployloc.isEmpty());
            QVERIFY(config.value("state_topic")
                        .toString()
                        .endsWith("/" + mqttkey::of(record->nid, record->uid) + "/state"));
            if (component == QLatin1String("sensor"))
                QCOMPARE(config.value("unit_of_measurement").toString(), QStringLiteral("°F"));
        }
        QCOMPARE(uniqueIds.size(), 18);
        QCOMPARE(devicesOfPrefix.keys(), QStringList({ "kelvarn", "site-north" }));
        QCOMPARE(devicesOfPrefix.value("kelvarn").size(), 3);
        QVERIFY(!devicesOfPrefix.value("kelvarn").intersects(devicesOfPrefix.value("site-north")));
    }

    // What Home Assistant shows of a reading: its template rendered by Jinja2 on the state read back from the
    // broker, through the output the poller builds (the round's readings taken at its end, the run's
    // units). A reading that failed is unknown, never the last value or "normal"; what it did read shows.
    void mqttEntitiesInHomeAssistant_data()
    {
        QTest::addColumn<QString>("battery");
        QTest::addColumn<QString>("fahrenheit");
        QTest::addColumn<QString>("celsius");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("alarm");
        QTest::addColumn<QString>("units"); // empty: none given
        QTest::addColumn<QStringList>("states"); // temperature, battery low, alarm
        QTest::addColumn<QString>("unit");
        QTest::newRow("good") << "OK"
                              << "10.4"
                              << "-11.9"
                              << "ok"
                              << ""
                              << "" << QStringList { "10.4", "off", "off" } << "°F";
        QTest::newRow("good, customary") << "OK"
                                         << "10.4"
                                         << "-11.9"
                                         << "ok"
                                         << ""
                                         << "customary" << QStringList { "10.4", "off", "off" } << "°F";
        QTest::newRow("low and too warm, SI") << "LOW"
                                              << "69.7"
                                              << "20.9"
                                              << "ok"
                                              << "too warm"
                                              << "si" << QStringList { "20.9", "on", "on" } << "°C";
        QTest::newRow("too cold, SI") << "OK"
                                      << "10.4"
                                      << "-11.9"
                                      << "ok"
                                      << "too cold"
                                      << "si" << QStringList { "-11.9", "off", "on" } << "°C";
        QTest::newRow("no reply") << ""
                                  << ""
                                  << ""
                                  << "no reply"
                                  << ""
                                  << "" << QStringList { "unknown", "unknown", "unknown" } << "°F";
        QTest::newRow("refused, SI") << ""
                                     << ""
                                     << ""
                                     << "refused"
                                     << ""
                                     << "si" << QStringList { "unknown", "unknown", "unknown" } << "°C";
        QTest::newRow("battery read, no temperature")
            << "LOW"
            << ""
            << ""
            << "no reading"
            << ""
            << "" << QStringList { "unknown", "on", "unknown" } << "°F";
        QTest::newRow("battery read, beyond the table")
            << "OK"
            << ""
            << ""
            << "out of range"
            << ""
            << "si" << QStringList { "unknown", "off", "unknown" } << "°C";
    }
    void mqttEntitiesInHomeAssistant()
    {
        QFETCH(QString, battery);
        QFETCH(QString, fahrenheit);
        QFETCH(QString, celsius);
        QFETCH(QString, outcome);
        QFETCH(QString, alarm);
        QFETCH(QString, units);
        QFETCH(QStringList, states);
        QFETCH(QString, unit);
        Broker broker;
        Reading r = reading("Cold Store", "12", "17", battery, fahrenheit, celsius, outcome);
        r.alarm = alarm;
        const std::vector<Reading> readings { r };
        const std::vector<SensorRecord> registry = registryOf(readings);

        OutputSettings o;
        o.mqtt = settingsFor(broker.url());
        o.units = units.isEmpty() ? std::nullopt : parseUnits(units);
        QString table;
        QString errors;
        QTextStream out(&table);
        QTextStream err(&errors);
        ReadingOutputs outputs = outputsFor(o, out, err);
        const QDateTime start = r.time;
        for (const auto &output : outputs)
            output->beginRound(start); // no take(): an output that kept its own copy would publish nothing
        for (const auto &output : outputs)
            output->endRound(RoundSummary { start, 0, 0, readings, registry });
        for (const auto &output : outputs)
            output->endRun();
        QVERIFY2(errors.isEmpty(), qPrintable(errors));

        const auto messages = broker.retained();
        const QString key = mqttkey::of(r);
        QList<QPair<QString, QByteArray>> toRender;
        QList<QJsonObject> configs;
        for (const QString &topic : mqttdiscovery::entityTopics(*o.mqtt, key)) {
            const QJsonObject config = QJsonDocument::fromJson(messages.value(topic)).object();
            QVERIFY2(!config.isEmpty(), qPrintable(topic));
            const QByteArray state = messages.value(config.value("state_topic").toString());
            QVERIFY2(!state.isEmpty(), qPrintable(topic));
            configs << config;
            toRender << qMakePair(config.value("value_template").toString(), state);
        }
        const QStringList texts = rendered(toRender);
        QCOMPARE(texts.size(), 3);
        QStringList shown;
        for (int i = 0; i < 3; ++i)
            shown << entityState(configs[i], i > 0, texts[i]);
        QCOMPARE(shown, states);
        QCOMPARE(configs[0].value("unit_of_measurement").toString(), unit);
        QCOMPARE(configs[0].value("device_class").toString(), QStringLiteral("temperature"));
        QCOMPARE(configs[1].value("device_class").toString(), QStringLiteral("battery"));
        QCOMPARE(configs[2].value("device_class").toString(), QStringLiteral("problem"));
    }

    // A sensor that leaves the registry has its retained topics emptied: one published by an earlier run
    // (read back from the broker at the start), and one published earlier in this run. One still registered
    // but not read this round (a choice of sensors), and another poller's under its own prefix, stay.
    void mqttRemovedSensorIsCleared()
    {
        Broker broker;
        const auto round = demoRound(); // Cold Store, the greenhouse, the boiler
        const auto topicsOf = [](const MqttSettings &settings, const Reading &r) {
            const QString key = mqttkey::of(r);
            return mqttdiscovery::entityTopics(settings, key)
                << mqttdiscovery::stateTopic(settings, key)
                << mqttdiscovery::availabilityTopic(settings, key);
        };
        const MqttSettings here = settingsFor(broker.url());
        const MqttSettings north = settingsFor(broker.url() + "/site-north");
        for (const MqttSettings &settings : { here, north }) { // an earlier run of each
            QString errors;
            QTextStream err(&errors);
            MqttOutput mqtt(settings, err);
            QVERIFY(mqtt.start());
            mqtt.publish(round, nullptr);
            QCOMPARE(mqtt.finish(5000), 0);
        }
        const auto before = broker.retained();
        for (const auto &settings : { here, north })
            for (const Reading &r : round)
                for (const QString &topic : topicsOf(settings, r))
                    QVERIFY2(before.contains(topic), qPrintable(topic));

        QString errors;
        QTextStream err(&errors);
        MqttOutput mqtt(here, err);
        QVERIFY(mqtt.start());
        // The greenhouse is gone from the registry; the round reads only Cold Store.
        const std::vector<SensorRecord> withoutGreenhouse { recordOf(round[0]), recordOf(round[2]) };
        mqtt.publish({ round[0] }, &withoutGreenhouse);
        QTRY_VERIFY(mqtt.readBack());
        QTRY_COMPARE(mqtt.backlog().outstanding(), 0);
        const auto afterRestart = broker.retained();
        for (const QString &topic : topicsOf(here, round[1]))
            QVERIFY2(!afterRestart.contains(topic), qPrintable(topic));
        for (const Reading &r : { round[0], round[2] })
            for (const QString &topic : topicsOf(here, r))
                QVERIFY2(afterRestart.contains(topic), qPrintable(topic));
        for (const Reading &r : round)
            for (const QString &topic : topicsOf(north, r))
                QVERIFY2(afterRestart.contains(topic), qPrintable(topic));

        // Later in the run only the boiler is registered: Cold Store, published in this run, goes too.
        const std::vector<SensorRecord> boilerOnly { recordOf(round[2]) };
        mqtt.publish({ round[2] }, &boilerOnly);
        QCOMPARE(mqtt.finish(5000), 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        const auto states = broker.retained("kelvarn/+/state");
        QCOMPARE(states.keys(), QStringList({ mqttdiscovery::stateTopic(here, mqttkey::of(round[2])) }));
        const auto configs = broker.retained("homeassistant/#").keys();
        QCOMPARE(configs.filter("/kelvarn_").size(), 3);
        QCOMPARE(configs.filter("/site_2dnorth_").size(), 9);
        QCOMPARE(broker.retained("site-north/+/state").size(), 3);
    }

    // An earlier version named a poller's entities "kelvarn_<key>" whatever its prefix: a poller with a
    // prefix of its own empties those of its own (their state topic is under its prefix) as it publishes its
    // entities under their new IDs, and leaves the default prefix's and anyone else's alone.
    void mqttEntitiesUnderEarlierNamesAreCleared()
    {
        Broker broker;
        const QString earlier = QStringLiteral("homeassistant/sensor/kelvarn_n17_u12/temperature/config");
        const QString defaults = QStringLiteral("homeassistant/sensor/kelvarn_n17_u7/temperature/config");
        const QString unrelated = QStringLiteral("homeassistant/sensor/kelvarn_n17_u3/humidity/config");
        const QMap<QString, QByteArray> before {
            { earlier, R"({"unique_id":"kelvarn_n17_u12_temperature","state_topic":"farm/n17_u12/state"})" },
            { defaults,
              R"({"unique_id":"kelvarn_n17_u7_temperature","state_topic":"kelvarn/n17_u7/state"})" },
            { unrelated, R"({"state_topic":"elsewhere/n17_u3/state"})" },
        };
        for (auto it = before.begin(); it != before.end(); ++it) {
            QProcess pub;
            pub.start(QStringLiteral("mosquitto_pub"),
                      { "-h", "127.0.0.1", "-p", QString::number(broker.port()), "-r", "-q", "1", "-t",
                        it.key(), "-m", QString::fromUtf8(it.value()) });
            QVERIFY(pub.waitForFinished(10000));
            QCOMPARE(pub.exitCode(), 0);
        }
        QCOMPARE(broker.retained("homeassistant/#").size(), 3);

        QString errors;
        QTextStream err(&errors);
        const MqttSettings farm = settingsFor(broker.url() + "/farm");
        MqttOutput mqtt(farm, err);
        QVERIFY(mqtt.start());
        const auto round = demoRound();
        const auto registry = registryOf(round);
        mqtt.publish(round, &registry);
        QTRY_VERIFY(mqtt.readBack());
        QCOMPARE(mqtt.finish(5000), 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));

        const auto after = broker.retained("homeassistant/#");
        QVERIFY(!after.contains(earlier));
        QCOMPARE(after.value(defaults), before.value(defaults));
        QCOMPARE(after.value(unrelated), before.value(unrelated));
        for (const Reading &r : round)
            for (const QString &topic : mqttdiscovery::entityTopics(farm, mqttkey::of(r)))
                QVERIFY2(topic.contains("/farm_n") && after.contains(topic), qPrintable(topic));
        QCOMPARE(after.size(), 2 + 3 * 3);
    }

    // The read-back of a large registry's retained states finds every one before the broker's answer that
    // closes it: half of 4000 sensors removed between runs leaves exactly the other half.
    void mqttRemovedHalfOfALargeRegistry()
    {
        Broker broker;
        const int sensors = 4000;
        const auto all = largeRound(sensors);
        {
            QString errors;
            QTextStream err(&errors);
            MqttOutput mqtt(settingsFor(broker.url(), false), err);
            QVERIFY(mqtt.start());
            mqtt.publish(all, nullptr);
            QCOMPARE(mqtt.finish(10000), 0);
        }
        const std::vector<Reading> kept(all.begin(), all.begin() + sensors / 2);
        const std::vector<SensorRecord> registry = registryOf(kept);
        QString errors;
        QTextStream err(&errors);
        MqttOutput mqtt(settingsFor(broker.url(), false), err);
        QVERIFY(mqtt.start());
        mqtt.publish(kept, &registry);
        QCOMPARE(mqtt.finish(10000), 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        const auto states = broker.retained("kelvarn/+/state", 30, sensors);
        QCOMPARE(states.size(), sensors / 2);
        for (const Reading &r : kept)
            QVERIFY(states.contains("kelvarn/" + mqttkey::of(r) + "/state"));
    }

    // Login: the right password works; a wrong one is one line naming the broker and the reason, and one
    // counting the states it did not get; no password appears in them. A broker that wants a user, given
    // none, says so.
    void mqttLogin()
    {
        Broker broker({ "poller", "s3cret pass", false });
        for (const QString &password : { QStringLiteral("s3cret pass"), QStringLiteral("wrong-one") }) {
            QString why;
            auto settings = MqttSettings::parse(broker.url("poller"), &why);
            settings->password = password;
            const QString errors = publishOnce(*settings);
            if (password.startsWith("s3cret")) {
                QVERIFY2(errors.isEmpty(), qPrintable(errors));
                QCOMPARE(broker.retained("kelvarn/n17_u12/state").size(), 1);
            } else {
                QCOMPARE(errors.count('\n'), 2);
                QVERIFY2(errors.startsWith("kelvarn-poll: MQTT broker " + settings->broker() + ": refused"),
                         qPrintable(errors));
                QVERIFY2(errors.endsWith(": 3 of 3 sensors' latest states were not delivered\n"),
                         qPrintable(errors));
                QVERIFY(!errors.contains(password) && !errors.contains("s3cret"));
            }
        }
        const QString anonymous = publishOnce(settingsFor(broker.url()));
        QVERIFY2(anonymous.contains("; the broker wants a user: mqtt://USER@127.0.0.1\n"),
                 qPrintable(anonymous));
    }

    // TLS with the broker's certificate as the authority; without it the broker is not trusted.
    void mqttTls()
    {
        Broker broker({ {}, {}, true });
        for (const bool trusted : { true, false }) {
            QString why;
            auto settings = MqttSettings::parse(broker.url(), &why);
            QVERIFY(settings && settings->tls);
            if (trusted)
                settings->caFile = broker.caFile();
            const QString errors = publishOnce(*settings, trusted ? 5000 : 1500);
            if (trusted)
                QVERIFY2(errors.isEmpty(), qPrintable(errors));
            else // the reason, early, and what was not delivered
                QVERIFY2(errors.contains("certificate verify failed")
                             && errors.endsWith("were not delivered\n"),
                         qPrintable(errors));
        }
        QCOMPARE(broker.retained("kelvarn/status").value("kelvarn/status"), QByteArray("offline"));
    }

    // No broker at all: one line, one counting what it did not get, and the program goes on at once.
    void mqttUnreachable()
    {
        int port;
        {
            Broker gone;
            port = gone.port();
        }
        QString why;
        auto settings = MqttSettings::parse(QStringLiteral("mqtt://127.0.0.1:%1").arg(port), &why);
        const QString errors = publishOnce(*settings);
        QCOMPARE(errors.count('\n'), 2);
        QVERIFY2(errors.startsWith("kelvarn-poll: MQTT broker " + settings->broker()
                                   + ": Connection refused; trying again\n"),
                 qPrintable(errors));
        QVERIFY2(errors.endsWith(": 3 of 3 sensors' latest states were not delivered\n"), qPrintable(errors));
    }

    // Each registered sensor has its own key, made of its IDs as written: IDs that a number reading would
    // take for one another stay apart, and a key holds only what a topic level and a Home Assistant ID may.
    void mqttKeys_data()
    {
        QTest::addColumn<QString>("nid");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << "17"
                               << "7"
                               << "n17_u7";
        QTest::newRow("leading zero") << "17"
                                      << "07"
                                      << "n17_u07";
        QTest::newRow("trailing letters") << "17"
                                          << "7abc"
                                          << "n17_u7abc";
        QTest::newRow("inf") << "17"
                             << "inf"
                             << "n17_uinf";
        QTest::newRow("nan") << "17"
                             << "nan"
                             << "n17_unan";
        QTest::newRow("beyond 16 bits") << "17"
                                        << "70000"
                                        << "n17_u70000";
        QTest::newRow("space") << "17"
                               << "7 "
                               << "n17_u7_20";
        QTest::newRow("separator in the NID") << "1_u"
                                              << "7"
                                              << "n1_5fu_u7";
        QTest::newRow("separator in the UID") << "1"
                                              << "_u7"
                                              << "n1_u_5fu7";
        QTest::newRow("wildcards") << "+"
                                   << "#/"
                                   << "n_2b_u_23_2f";
        QTest::newRow("not ASCII") << "17"
                                   << "7\u00e9"
                                   << "n17_u7_c3_a9";
    }
    void mqttKeys()
    {
        QFETCH(QString, nid);
        QFETCH(QString, uid);
        QFETCH(QString, key);
        QCOMPARE(mqttkey::of(nid, uid), key);
        static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_]+$"));
        QVERIFY(allowed.match(key).hasMatch());
        // No two rows share a key.
        static QMap<QString, QString> seen;
        QVERIFY2(!seen.contains(key), qPrintable(seen.value(key)));
        seen.insert(key, QString::fromLatin1(QTest::currentDataTag()));
    }

    // Which retained state topics the read-back takes for a sensor of this poller: only a key right under
    // its own prefix, not one under a prefix that merely begins the same or one a level deeper.
    void mqttStateTopicsReadBack_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("key"); // empty: not a sensor of this poller
        QTest::newRow("a sensor") << "kelvarn"
                                  << "kelvarn/n17_u7/state"
                                  << "n17_u7";
        QTest::newRow("escaped IDs") << "kelvarn"
                                     << "kelvarn/n1_5fu_u_23_2f/state"
                                     << "n1_5fu_u_23_2f";
        QTest::newRow("prefix of levels") << "site/north"
                                          << "site/north/n17_u7/state"
                                          << "n17_u7";
        QTest::newRow("longer prefix") << "kelvarn"
                                       << "kelvarn2/n17_u7/state"
                                       << "";
        QTest::newRow("a level deeper") << "site"
                                        << "site/north/n17_u7/state"
                                        << "";
        QTest::newRow("the status") << "kelvarn"
                                    << "kelvarn/status"
                                    << "";
        QTest::newRow("availability") << "kelvarn"
                                      << "kelvarn/n17_u7/availability"
                                      << "";
        QTest::newRow("not a key") << "kelvarn"
                                   << "kelvarn/boiler/state"
                                   << "";
        QTest::newRow("empty level") << "kelvarn"
                                     << "kelvarn//state"
                                     << "";
    }
    void mqttStateTopicsReadBack()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, topic);
        QFETCH(QString, key);
        MqttSettings settings;
        settings.prefix = prefix;
        QCOMPARE(mqttdiscovery::keyOfStateTopic(settings, topic), key);
    }

    // Two registry entries with the same IDs: the first keeps the topic, the other is refused with one line
    // naming both, however many rounds repeat it.
    void mqttCollisionIsRefused()
    {
        Broker broker;
        QString errors;
        QTextStream err(&errors);
        MqttOutput mqtt(settingsFor(broker.url(), false), err);
        QVERIFY(mqtt.start());
        const Reading first = reading("Cold Store", "7", "17", "OK", "10.4", "-11.9", "ok");
        const Reading second = reading("Freezer", "7", "17", "", "", "", "refused");
        const Reading other = reading("Freezer", "07", "17", "OK", "1.0", "-17.2", "ok");
        QCOMPARE(mqtt.publish({ first, second, other }), 1);
        QCOMPARE(mqtt.publish({ first, second, other }), 1);
        QCOMPARE(mqtt.finish(5000), 0);
        QCOMPARE(
            errors,
            QStringLiteral(
                "kelvarn-poll: MQTT: \"Cold Store\" and \"Freezer\" have the same network 17 and unit 7: "
                "only \"Cold Store\" is published\n"));
        const auto states = broker.retained("kelvarn/+/state");
        QCOMPARE(states.size(), 2);
        QCOMPARE(QJsonDocument::fromJson(states.value("kelvarn/n17_u7/state")).object(),
                 readingjson::object(first));
        QCOMPARE(QJsonDocument::fromJson(states.value("kelvarn/n17_u07/state")).object(),
                 readingjson::object(other));
    }

    // The backlog keeps one message of a topic with the client: newer payloads wait, each replacing the
    // last, and go when it is delivered; a lost connection sends everything again.
    void mqttBacklogKeepsOnePerTopic()
    {
        MqttBacklog b;
        const auto all = [](const QString &) { return true; };
        QVERIFY(b.set("s/1", "a"));
        QCOMPARE(b.take("s/1"), QByteArray("a"));
        b.sent("s/1", 11);
        QVERIFY(!b.set("s/1", "b")); // in flight: waits
        QVERIFY(!b.set("s/1", "c")); // replaces "b"
        QVERIFY(b.set("s/2", "x"));
        QCOMPARE(b.inFlight(), 1);
        QCOMPARE(b.outstanding(), 2);
        QCOMPARE(b.delivered(11), std::optional<QString>("s/1"));
        QCOMPARE(b.take("s/1"), QByteArray("c"));
        b.sent("s/1", 12);
        QCOMPARE(b.delivered(99), std::nullopt); // not ours
        QCOMPARE(b.delivered(12), std::nullopt); // nothing newer waits
        QVERIFY(!b.set("s/1", "c")); // the broker holds it already
        QCOMPARE(b.undelivered(all), 1); // s/2, never sent
        QStringList order;
        b.lost();
        b.forEachWaiting([](const QString &t) { return t == "s/2" ? 0 : 1; }, 2,
                         [&](const QString &t) { order << t; });
        QCOMPARE(order, QStringList({ "s/2", "s/1" }));
        QCOMPARE(b.undelivered(all), 2);
        QCOMPARE(b.outstanding(), 2);
    }

    // A broker that is not there when the poller starts is tried again, and gets the round when it comes.
    void mqttStartsBeforeTheBroker()
    {
        const int port = loopback::freePort();
        QString errors;
        QTextStream err(&errors);
        MqttOutput mqtt(settingsFor(QStringLiteral("mqtt://127.0.0.1:%1").arg(port)), err);
        QVERIFY(mqtt.start());
        mqtt.publish(demoRound());
        QTRY_VERIFY(errors.contains("trying again"));
        QVERIFY(!mqtt.connected());
        Broker broker({ {}, {}, false, port });
        QTRY_VERIFY_WITH_TIMEOUT(mqtt.connected(), 20000);
        QCOMPARE(mqtt.finish(10000), 0);
        QCOMPARE(errors.count('\n'), 1);
        QCOMPARE(broker.retained("kelvarn/+/state").size(), 3);
        QCOMPARE(broker.retained("kelvarn/status").value("kelvarn/status"), QByteArray("offline"));
    }

    // One round of the largest registry, and a thousand sensors behind a link with 25 ms each way: the run's
    // end waits while the broker keeps taking, and it gets every state.
    void mqttDeliversEveryState_data()
    {
        QTest::addColumn<int>("sensors");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("discovery");
        QTest::newRow("32767 on loopback") << 32767 << 0 << false;
        QTest::newRow("1000 at 25 ms, with discovery") << 1000 << 25 << true;
    }
    void mqttDeliversEveryState()
    {
        QFETCH(int, sensors);
        QFETCH(int, delayMs);
        QFETCH(bool, discovery);
        Broker broker;
        DelayProxy proxy(broker.port(), delayMs);
        QString errors;
        QTextStream err(&errors);
        MqttOutput mqtt(
            settingsFor(QStringLiteral("mqtt://127.0.0.1:%1").arg(delayMs ? proxy.port() : broker.port()),
                        discovery),
            err);
        QVERIFY(mqtt.start());
        mqtt.publish(largeRound(sensors));
        QCOMPARE(mqtt.finish(10000), 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        QCOMPARE(broker.retained("kelvarn/+/state", 240, sensors).size(), sensors);
        if (discovery)
            QCOMPARE(broker.retained("homeassistant/sensor/+/temperature/config", 60, sensors).size(),
                     sensors);
    }

    // A broker that stops answering mid-run: the client never holds more than one message per topic, however
    // many rounds pass, and when the broker goes on it gets the latest round; one that never answers at all
    // is told early, with the number of states it did not get at the end.
    void mqttStalledBroker()
    {
        Broker broker;
        QString errors;
        QTextStream err(&errors);
        MqttOutput mqtt(settingsFor(broker.url(), false), err);
        QVERIFY(mqtt.start());
        QTRY_VERIFY(mqtt.connected());
        QTRY_COMPARE(mqtt.backlog().outstanding(), 0); // the status is there
        broker.pause(true);
        const int sensors = 200;
        for (int minute = 31; minute <= 40; ++minute) {
            mqtt.publish(largeRound(sensors, QString::number(minute)));
            QTest::qWait(50);
        }
        QVERIFY2(mqtt.backlog().inFlight() <= 2 * sensors,
                 qPrintable(QString::number(mqtt.backlog().inFlight())));
        QCOMPARE(mqtt.backlog().outstanding(), 2 * sensors); // states and availabilities
        broker.pause(false);
        QCOMPARE(mqtt.finish(10000), 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        const auto states = broker.retained("kelvarn/+/state", 10, sensors);
        QCOMPARE(states.size(), sensors);
        for (const QByteArray &state : states)
            QVERIFY(state.contains("T09:40:00"));

        QTcpServer silent; // takes the connection, never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QString lines;
        QTextStream told(&lines);
        MqttOutput waiting(settingsFor(QStringLiteral("mqtt://127.0.0.1:%1").arg(silent.serverPort()), false),
                           told);
        QVERIFY(waiting.start());
        waiting.publish(demoRound());
        QTRY_VERIFY_WITH_TIMEOUT(!lines.isEmpty(), MqttOutput::kConnectPatienceMs + 5000);
        QVERIFY2(lines.contains(": no connection after 5 s; still trying\n"), qPrintable(lines));
        QCOMPARE(waiting.finish(1000), 3);
        QCOMPARE(lines.count('\n'), 2);
        QVERIFY2(lines.endsWith(": 3 of 3 sensors' latest states were not delivered\n"), qPrintable(lines));
    }
};

QTEST_GUILESS_MAIN(TestPollOutputs)
#include "tst_pollout.moc"
