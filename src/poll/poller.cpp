/*
 * Runs rounds of readings. Each round reloads the registry and temperature table from the folder,
 * opens the CSV history, and scans for controllers. It then reads each sensor through the
 * controller of its network, stamps each reading, appends it to the history, and prints the table.
 * run() repeats rounds on a grid anchored at the first round's start and returns the highest code
 * seen. The stop callback is checked between sensors, after each round and after each wait.
 */
#include "poller.h"

#include "common/numeric.h"
#include "history.h"
#include "link/commandexchange.h"
#include "link/controllerscan.h"
#include "pollclock.h"
#include "progressline.h"
#include "readingtable.h"
#include "registry/sensorbase.h"
#include "sensorreading.h"
#include "sensors/temperaturetable.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTextStream>

namespace {

// The registry's sensors, or nothing with `why` set.
std::optional<std::vector<SensorRecord>> loadRegistry(const QString &path, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    // A read error after a successful open is checked separately, so a partly read registry is
    // never parsed.
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return std::nullopt;
    }
    return sensorbase::parse(data, why);
}

} // namespace

Poller::Poller(PollSettings settings, SerialPort &port, PollClock &clock, std::function<bool()> stopRequested,
               QTextStream &out, QTextStream &err, bool progress)
    : m_settings(std::move(settings)), m_port(port), m_clock(clock), m_stop(std::move(stopRequested)), m_out(out),
      m_err(err), m_progress(progress)
{
}

void Poller::note(const QString &line)
{
    // Flushed per line so that each problem shows at once, between progress updates.
    m_err << "kelvarn-poll: " << line << '\n';
    m_err.flush();
}

void Poller::fail(const QString &what, const QString &why) { note(what + QStringLiteral(": ") + why); }

int Poller::run()
{
    // Taken once, so every later round's start is measured from this one and slow rounds do not
    // shift the grid.
    const QDateTime start = m_clock.now();
    int worst = exitcodes::kAllRead;
    for (int round = 1;; ++round) {
        if (round > 1)
            m_out << '\n';
        // The exit codes grow with severity (0 all read, 1 some failed, 2 bad usage), so the
        // maximum is the worst.
        worst = std::max(worst, runRound());
        if (m_stop())
            break;
        // With a count, the loop ends after that many rounds; without one, a zero interval means a
        // single round and a nonzero interval runs until stopped.
        if (m_settings.count > 0 ? round >= m_settings.count : m_settings.everyMs == 0)
            break;
        // Reached with a zero interval only when a count is set: those rounds run back to back
        // without waiting.
        if (m_settings.everyMs == 0)
            continue;
        // Rounds keep to their grid; one that overran leaves out the starts it missed.
        const qint64 elapsed = start.msecsTo(m_clock.now());
        // Example with everyMs 60000: after round 1 at 5000 ms, 5000/60000+1 = 1, so the wait is
        // until start+60 s. After round 2 ends at 130000 ms, 130000/60000+1 = 3 beats round 2, so
        // the wait is until start+180 s and the missed start+120 s is left out.
        const qint64 slot = std::max<qint64>(round, elapsed / m_settings.everyMs + 1);
        m_clock.waitUntil(start.addMSecs(slot * m_settings.everyMs), m_stop);
        // waitUntil returns early once a stop is asked for, so the stop is checked again before
        // starting another round.
        if (m_stop())
            break;
    }
    return worst;
}

std::optional<Poller::Inputs> Poller::loadInputs()
{
    // Both inputs have fixed names inside the settings folder and are read again for every round.
    const QDir folder(m_settings.folder);
    const QString registryPath = folder.filePath(QStringLiteral("sensorbase.txt"));
    const QString tablePath = folder.filePath(QStringLiteral("temptransfer.txt"));
    QString why;
    auto sensors = loadRegistry(registryPath, &why);
    if (!sensors) {
        fail(registryPath, why);
        return std::nullopt;
    }
    Inputs in { std::move(*sensors), {} };
    if (!loadTransferTable(tablePath, in.table)) {
        // The message tells a missing table apart from one that exists but does not parse.
        fail(tablePath, QFile::exists(tablePath) ? QStringLiteral("cannot be read as a temperature table")
                                                 : QStringLiteral("No such file or directory"));
        return std::nullopt;
    }
    return in;
}

QMap<qint16, int> Poller::findControllers(ProgressLine &progress)
{
    // Each found controller entry goes through the first callback, and each port that could not be
    // opened goes through the second.
    progress.show(QStringLiteral("finding controllers"));
    QMap<qint16, int> controllers;
    ControllerScan scan(m_port);
    scan.run(
        m_settings.ports.isEmpty() ? ControllerScan::allPorts() : m_settings.ports,
        [&](const QString &entry) {
            // The first controller found of a network serves it.
            const ControllerAddress a = ParseControllerEntry(entry);
            // For a network seen on several ports, the first entry found keeps its port and later
            // ones are ignored.
            if (!controllers.contains(a.nid))
                controllers.insert(a.nid, a.port);
        },
        [&](int port, const OpenFailure &failure) {
            // A scan over every port passes the ones that are not there in silence.
            if (failure.inUse) {
                // The progress line is cleared before any note so the note does not land in the
                // middle of it.
                progress.clear();
                note(outcomes::inUse(port));
            } else if (!m_settings.ports.isEmpty()) {
                progress.clear();
                fail(comName(port), failure.text);
            }
        });
    return controllers;
}

int Poller::runRound()
{
    // Cleared first, so readings() is empty after a round that fails to load its inputs.
    m_readings.clear();
    const auto in = loadInputs();
    if (!in)
        return exitcodes::kBadUsage;
    QString why;
    history::Writer csv;
    // A history that cannot be opened ends the round before any port is scanned.
    if (!m_settings.csvPath.isEmpty() && !csv.open(m_settings.csvPath, &why, m_settings.byteOrderMark)) {
        fail(m_settings.csvPath, why);
        return exitcodes::kBadUsage;
    }

    ProgressLine progress(m_out, m_progress);
    const QMap<qint16, int> controllers = findControllers(progress);
    int code = exitcodes::kAllRead;
    CommandExchange exchange(m_port, [] { return false; }, [] { return false; });
    const int total = static_cast<int>(in->sensors.size());
    for (int k = 0; k < total && !m_stop(); ++k) {
        const SensorRecord &sensor = in->sensors[k];
        // A network that no scan found yields 0 from value(), which makes a kNoController reading
        // without using the port.
        const int port = controllers.value(numeric::leadingInt16(sensor.nid), 0);
        Reading r;
        if (port == 0) {
            r = { {}, sensor.sname, sensor.uid, sensor.nid, 0, {}, {}, {}, outcomes::kNoController };
        } else {
            const QString which = QStringLiteral("sensor %1 of %2: %3 on %4, ")
                                      .arg(k + 1)
                                      .arg(total)
                                      .arg(sensor.sname, comName(port));
            QString request;
            // The progress line joins the sensor, the request last named by readSensor's callback
            // and the attempt number.
            exchange.attemptStarted = [&](int attempt) {
                progress.show(which + request + QStringLiteral(", attempt %1").arg(attempt));
            };
            r = readSensor(exchange, sensor, port, in->table, [&](SensorRequest started) {
                request = started == SensorRequest::Battery ? QStringLiteral("battery") : QStringLiteral("temperature");
            });
        }
        // Every reading, including those without a controller, is stamped when its turn ends.
        r.time = m_clock.now();
        if (!r.ok())
            code = exitcodes::kSomeFailed;
        m_readings.push_back(r);
        // After a failed append the writer is closed, so isOpen() is false and no later reading is
        // appended.
        if (csv.isOpen() && !csv.append(r, &why)) {
            progress.clear();
            fail(m_settings.csvPath, why);
            code = exitcodes::kBadUsage;
            csv.close(); // one line about it is enough
        }
    }
    // Reached also when a stop cut the loop short, so the readings taken so far are still closed
    // in and printed.
    csv.close();
    progress.clear();
    // The table is printed with its defaults: both temperature units and no Alarm column.
    m_out << readingTable(m_readings);
    m_out.flush();
    return code;
}
