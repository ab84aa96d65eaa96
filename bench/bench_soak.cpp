// A week of kelvarn-poll rounds in fast time: 10 000 rounds back to back through the poller's own loop
// (no wait between them) against two simulated controllers answering at once (kelvarn-sim, another
// process), with MQTT and the Prometheus file on, and the broker (mosquitto on loopback, no persistence)
// restarted every 1000 rounds. Reports the poller's memory at round 100 and at the last round, the
// sensors whose latest state the broker does not hold at the end, and the CPU per round.
#include "benchtime.h"
#include "loopback.h"
#include "poll/output/mqttkey.h"
#include "poll/output/outputlist.h"
#include "poll/output/readingjson.h"
#include "poll/round/poller.h"
#include "poll/run/pollclock.h"
#include "pollbench.h"
#include "procstats.h"
#include "serial/qtserialport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <unistd.h>

namespace {

// Used in three places that must agree: the registry's size over both networks, the simulator's
// sensor count, and the number of retained messages the final broker check waits for. If they
// differ, that check either stops early or runs until its timeout.
constexpr int kSensors = 20;

// Runs a nested event loop for the given time instead of sleeping, so timers and process events
// keep being handled while it waits.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A mosquitto child process on a loopback port that is chosen once, so the poller's MQTT URL stays
// valid across every stop and start that follows.
class Broker {
public:
    // The port is taken before the config is written, because the config names it.
    Broker(const QString &folder) : m_port(loopback::freePort())
    {
        m_conf = QDir(folder).filePath(QStringLiteral("mosquitto.conf"));
        QFile conf(m_conf);
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n%2")
                       .arg(m_port)
                       .arg(::geteuid() == 0 ? QStringLiteral("user root\n") : QString())
                       .toUtf8());
        conf.close();
        start();
    }
    ~Broker() { stop(); }
    int port() const { return m_port; }
    void start()
    {
        m_process.start(QStringLiteral("mosquitto"), { QStringLiteral("-c"), m_conf });
        m_process.waitForStarted();
        // Polls for up to 200 × 10 ms = 2 s until the port accepts connections, then returns
        // whether or not it does.
        for (int i = 0; i < 200 && !loopback::listening(m_port); ++i)
            settle(10);
    }
    void stop()
    {
        // Sends SIGTERM and blocks until mosquitto exits, so the next start can bind the same
        // port.
        m_process.terminate();
        m_process.waitForFinished();
    }
    // Each sensor's retained state, by topic.
    QMap<QString, QByteArray> states(int count) const
    {
        QProcess sub;
        // -v prints each message as topic, a space, then payload. --retained-only skips live
        // publishes. -C stops after count messages, and -W stops after 10 s, whichever comes
        // first.
        sub.start(QStringLiteral("mosquitto_sub"),
                  { "-h", "127.0.0.1", "-p", QString::number(m_port), "-t", "kelvarn/+/state", "-v",
                    "--retained-only", "-W", "10", "-C", QString::number(count) });
        sub.waitForFinished(20000);
        QMap<QString, QByteArray> found;
        // Each line is split at its first space into topic and payload. Lines with no space after
        // the first character, such as the empty line after the final newline, are skipped.
        for (const QByteArray &line : sub.readAllStandardOutput().split('\n'))
            if (line.indexOf(' ') > 0)
                found.insert(QString::fromUtf8(line.left(line.indexOf(' '))),
                             line.mid(line.indexOf(' ') + 1));
        return found;
    }

private:
    int m_port;
    QString m_conf;
    QProcess m_process;
};

// Fed like every output: counts the rounds, takes the memory at round 100 and at the last, restarts the
// broker every 1000 rounds, and keeps each sensor's latest reading time to compare with the broker's.
class Soak : public ReadingOutput {
public:
    Soak(Broker &broker, int rounds) : m_broker(broker), m_rounds(rounds) { }
    // Keyed by mqttkey::of, the same key main puts into the state topic. Each new reading for a
    // key overwrites the last, so only the latest time survives.
    void take(const Reading &r) override
    {
        latest[mqttkey::of(r)] = readingjson::object(r).value("time").toString();
    }
    void endRound(const RoundSummary &) override
    {
        ++round;
        // The baseline is round 100, so the growth row leaves out what the first 100 rounds
        // allocate.
        if (round == 100)
            rssAt100 = procstats::statusKb("VmRSS:");
        // Set only if the run reaches the requested count; otherwise it stays 0.
        if (round == m_rounds)
            rssAtEnd = procstats::statusKb("VmRSS:");
        // For 10 000 rounds this restarts at 1000, 2000, … 9000, which is 9 restarts. The last
        // round is excluded so that the final check finds a running broker. The poller's loop is
        // held here until the broker listens again.
        if (round % 1000 == 0 && round < m_rounds) {
            m_broker.stop();
            m_broker.start();
            ++restarts;
        }
    }
    // Public so that main can read them through its raw pointer after run() returns.
    int round = 0, restarts = 0;
    long rssAt100 = 0, rssAtEnd = 0;
    QMap<QString, QString> latest;

private:
    // The broker must outlive this object. In main it is declared before the Poller that owns this
    // output, so it is destroyed after it.
    Broker &m_broker;
    int m_rounds;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Defaults to 10 000 rounds, which also sets the poller's count and the round at which
    // rssAtEnd is taken.
    const int rounds = bench::runs(argc, argv, 10000);
    QTemporaryDir dir;
    const QString ports = pollbench::prepare(dir.path());
    // Points the poller's runtime and state files into the temporary folder.
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", dir.filePath(QStringLiteral("state")).toLocal8Bit());
    pollbench::writeRegistry(dir.path(), pollbench::twoNetworks(kSensors));
    Broker broker(dir.path());
    pollbench::SimProcess sim(ports, 0, { QStringLiteral("12:017"), QStringLiteral("3:005") }, kSensors);

    PollSettings settings;
    settings.folder = dir.path();
    settings.ports = { 12, 3 };
    // The poller stops after this many rounds, so Soak's last endRound is the round where it takes
    // rssAtEnd.
    settings.count = rounds;
    QString why;
    settings.outputs.mqtt
        = MqttSettings::parse(QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), &why);
    settings.outputs.prometheusPath = dir.filePath(QStringLiteral("kelvarn.prom"));

    // The table goes nowhere: kept, it would be the growth measured.
    QFile nowhere(QStringLiteral("/dev/null"));
    nowhere.open(QIODevice::WriteOnly);
    QString err;
    // Standard output is discarded, while standard error is collected in err to count its lines
    // afterwards.
    QTextStream outStream(&nowhere), errStream(&err);
    ReadingOutputs outputs = outputsFor(settings.outputs, outStream, errStream);
    auto soak = std::make_unique<Soak>(broker, rounds);
    // Kept before the move so the figures can be read later. The Soak is owned by the poller's
    // outputs, which live until main returns.
    Soak *figures = soak.get();
    outputs.push_back(std::move(soak));
    SystemClock clock;
    Poller poller(
        settings, [] { return std::make_unique<QtSerialPort>(); }, clock, [] { return false; },
        std::move(outputs), outStream, errStream, false);
    // CPU and wall time cover only run(), so the setup and the broker check are left out.
    const double cpu0 = procstats::cpuSeconds();
    const auto t0 = bench::Clock::now();
    const int code = poller.run();
    const double wallMs = bench::msSince(t0);
    const double cpuMs = (procstats::cpuSeconds() - cpu0) * 1000;

    int lost = 0;
    const auto states = broker.states(kSensors);
    for (auto it = figures->latest.cbegin(); it != figures->latest.cend(); ++it) {
        const QString topic = QStringLiteral("kelvarn/%1/state").arg(it.key());
        // A topic the broker did not return gives an empty payload and an empty time, so that
        // sensor counts as lost. For example, if latest holds "12:00:05" but the broker's retained
        // state holds "12:00:04", it counts 1.
        const QString time = QJsonDocument::fromJson(states.value(topic)).object().value("time").toString();
        lost += time == it.value() ? 0 : 1;
    }
    bench::out()
        << "kelvarn-poll: " << figures->round << " rounds back to back of " << kSensors
        << " sensors on two controllers (kelvarn-sim, answering at once), MQTT and Prometheus on, the broker "
        << "restarted " << figures->restarts << " times; exit status " << code << Qt::endl;
    bench::row(QStringLiteral("memory (RSS) at round 100"), figures->rssAt100 / 1024.0, QStringLiteral("MB"),
               QString());
    bench::row(QStringLiteral("memory (RSS) at round %1").arg(figures->round), figures->rssAtEnd / 1024.0,
               QStringLiteral("MB"), QString());
    bench::row(QStringLiteral("growth from round 100"), (figures->rssAtEnd - figures->rssAt100) / 1024.0,
               QStringLiteral("MB"), QStringLiteral("≤ 1 MB"));
    bench::row(QStringLiteral("sensors whose latest state the broker lacks"), lost, QString(),
               QStringLiteral("0"));
    bench::row(QStringLiteral("CPU per round"), cpuMs / figures->round, QStringLiteral("ms"), QString());
    bench::row(QStringLiteral("wall time per round"), wallMs / figures->round, QStringLiteral("ms"),
               QString());
    const int lines = err.count('\n');
    bench::row(QStringLiteral("lines on stderr"), lines, QString(), QStringLiteral("one per broker restart"));
    // Standard error is printed, cut to its first 2000 characters, only when it has more lines
    // than there were restarts.
    if (lines > figures->restarts)
        bench::out() << err.left(2000);
    // The exit status depends only on lost sensors, not on memory growth.
    return lost == 0 ? 0 : 1;
}
