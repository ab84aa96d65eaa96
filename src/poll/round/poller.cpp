/*
 * Runs the polling rounds and turns their readings into an exit code. Each round reloads the
 * registry and the temperature table, picks the sensors, and runs a PollRound over the ports. Each
 * delivered reading is marked against its limit and then passed to every output. Codes from
 * readings, outputs and rounds are combined with exitcodes::worse. When a networks file is set, it
 * holds the NID last seen on each port; it is loaded before each round and saved after it when it
 * changed.
 */
#include "poll/round/poller.h"

#include "controller/controllerscan.h"
#include "poll/output/progressline.h"
#include "poll/readings/sensorchoice.h"
#include "poll/round/portmemory.h"
#include "poll/run/errorline.h"
#include "poll/run/pollclock.h"
#include "registry/sensorbase.h"
#include "sensors/temperaturetable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTextStream>

namespace {

// False, with `why` set, for a FIFO or a device in the place of a file: opening one would hold the round.
bool regularFile(const QString &path, QString *why)
{
    const QFileInfo info(path);
    // A missing path passes here so that the open below reports it with the system's own message.
    if (!info.exists() || info.isFile())
        return true; // a missing file is told by the opening
    *why = QStringLiteral("not a regular file");
    return false;
}

// The registry's sensors, or nothing with `why` set.
std::optional<std::vector<SensorRecord>> loadRegistry(const QString &path, QString *why)
{
    if (!regularFile(path, why))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    // A read error after a successful open is still caught.
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return std::nullopt;
    }
    return sensorbase::parse(data, why);
}

// "COM12, COM3", or "COM16 to COM1" for a scan of every port.
QString portNames(const QList<int> &ports)
{
    // A scan of every port is named by its range rather than by listing each port.
    if (ports == ControllerScan::allPorts())
        return QStringLiteral("COM%1 to COM1").arg(ControllerScan::kFirstPort);
    QStringList names;
    for (const int n : ports)
        names.append(comName(n));
    return names.join(QStringLiteral(", "));
}

} // namespace

Poller::Poller(PollSettings settings, PortFactory ports, PollClock &clock,
               std::function<bool()> stopRequested, ReadingOutputs outputs, QTextStream &out,
               QTextStream &err, bool progress)
    : m_settings(std::move(settings)),
      m_ports(std::move(ports)),
      m_clock(clock),
      m_stop(std::move(stopRequested)),
      m_outputs(std::move(outputs)),
      m_out(out),
      m_err(err),
      m_progress(progress)
{
}

void Poller::note(const QString &line)
{
    errorLine(m_err, line);
}

int Poller::collectStatus(int code) const
{
    // Each output's status is taken and folded in, so every call gathers whatever the outputs
    // reported since the last call.
    for (const auto &output : m_outputs)
        code = exitcodes::worse(code, output->takeStatus());
    return code;
}

void Poller::fail(const QString &what, const QString &why)
{
    note(what + QStringLiteral(": ") + why);
}

int Poller::run()
{
    int worst = runRounds();
    // endRun reaches every output even when the rounds ended by a stop or a failed load.
    for (const auto &output : m_outputs)
        output->endRun();
    return collectStatus(worst);
}

int Poller::runRounds()
{
    const qint64 start = m_clock.monotonicMs();
    int worst = exitcodes::kAllRead;
    for (int round = 1;; ++round) {
        worst = exitcodes::worse(worst, runRound());
        // The stop is checked after each round and again after the wait, so a stop during the wait
        // starts no further round.
        if (m_stop())
            return exitcodes::worse(worst, exitcodes::kInterrupted);
        // With a count, the loop stops after that many rounds. Without one, an interval of 0 means
        // a single round, and any other interval repeats until stopped.
        if (m_settings.count > 0 ? round >= m_settings.count : m_settings.everyMs == 0)
            break;
        // A count with no interval runs the rounds back to back.
        if (m_settings.everyMs == 0)
            continue;
        // Rounds keep to their grid; one that overran leaves out the starts it missed.
        const qint64 elapsed = m_clock.monotonicMs() - start;
        // With everyMs 60000, a round that ends 20000 ms after the start gives slot 1 and waits
        // until 60000. One that ends at 150000 ms gives 150000/60000+1 = 3, so it waits until
        // 180000 and the start at 120000 is skipped.
        const qint64 slot = std::max<qint64>(round, elapsed / m_settings.everyMs + 1);
        m_clock.waitUntil(start + slot * m_settings.everyMs, m_stop);
        if (m_stop())
            return exitcodes::worse(worst, exitcodes::kInterrupted);
    }
    return worst;
}

std::optional<Poller::Inputs> Poller::loadInputs()
{
    const QDir folder(m_settings.folder);
    const QString registryPath = folder.filePath(QStringLiteral("sensorbase.txt"));
    const QString tablePath = folder.filePath(QStringLiteral("temptransfer.txt"));
    QString why;
    auto sensors = loadRegistry(registryPath, &why);
    if (!sensors) {
        fail(registryPath, why);
        return std::nullopt;
    }
    // The choices are matched again each round because the registry is reread each round.
    const auto chosen = selectSensors(*sensors, m_settings.outputs.sensors, m_settings.outputs.limits, &why);
    if (!chosen) {
        note(why);
        return std::nullopt;
    }
    // `chosen` is copied before the registry is moved, so both survive in Inputs.
    Inputs in { *chosen, {}, std::move(*sensors) };
    if (!regularFile(tablePath, &why)) {
        fail(tablePath, why);
        return std::nullopt;
    }
    // A failed load of an existing file is told apart from a missing one.
    if (!loadTransferTable(tablePath, in.table)) {
        fail(tablePath,
             QFile::exists(tablePath) ? QStringLiteral("cannot be read as a temperature table")
                                      : QStringLiteral("No such file or directory"));
        return std::nullopt;
    }
    return in;
}

int Poller::runRound()
{
    // Cleared first so that readings() is empty after a round whose inputs failed to load.
    m_readings.clear();
    const auto in = loadInputs();
    // A failed load returns before any output's beginRound, so outputs see no round at all.
    if (!in)
        return exitcodes::kBadUsage;
    const QDateTime start = m_clock.now();
    const qint64 startMs = m_clock.monotonicMs();
    for (const auto &output : m_outputs)
        output->beginRound(start);
    // Statuses raised by beginRound count before any reading.
    int code = collectStatus(exitcodes::kAllRead);
    QString why;

    ProgressLine progress(m_out, m_progress);
    PollRound::Hooks hooks;
    hooks.stop = m_stop;
    hooks.now = [this] { return m_clock.now(); };
    hooks.note = [&](const QString &line) {
        progress.clear();
        note(line);
    };
    hooks.progress = [&](const QString &text) { progress.show(text); };
    // A failed reading gives kSomeFailed; a good one with an alarm gives kOutsideLimits. Each is
    // combined into the round's code as it arrives.
    hooks.deliver = [&](Reading r) {
        m_settings.outputs.limits.mark(r);
        if (!r.ok())
            code = exitcodes::worse(code, exitcodes::kSomeFailed);
        else if (!r.alarm.isEmpty())
            code = exitcodes::worse(code, exitcodes::kOutsideLimits);
        m_readings.push_back(r);
        progress.clear(); // an output's line on stderr stands on a line of its own
        for (const auto &output : m_outputs)
            output->take(r);
        code = collectStatus(code);
    };
    // With no ports set, every port is scanned. `named` is true only for ports given explicitly,
    // which lets PollRound report those that fail to open.
    const QList<int> ports = m_settings.ports.isEmpty() ? ControllerScan::allPorts() : m_settings.ports;
    const QMap<int, qint16> lastSeen
        = m_settings.networksPath.isEmpty() ? QMap<int, qint16>() : portmemory::load(m_settings.networksPath);
    PollRound round(in->sensors, in->table, m_ports, ports, !m_settings.ports.isEmpty(), lastSeen,
                    std::move(hooks));
    round.run();
    progress.clear();
    if (round.noController())
        note(QStringLiteral("no controller found on %1").arg(portNames(ports)));
    const QMap<int, qint16> seen = round.lastSeenNow();
    // The file is written only when the map changed; a failed save is noted but leaves the code
    // unchanged.
    if (!m_settings.networksPath.isEmpty() && seen != lastSeen
        && !portmemory::save(m_settings.networksPath, seen, &why))
        fail(m_settings.networksPath, why);
    progress.clear();
    // The summary carries the whole registry alongside the round's readings.
    const RoundSummary summary { start, m_clock.monotonicMs() - startMs, code, m_readings, in->registry };
    for (const auto &output : m_outputs)
        output->endRound(summary);
    // Statuses raised by endRound are folded in last.
    return collectStatus(code);
}
