#include "poll/round/pollround.h"

#include "common/numeric.h"
#include "common/safetext.h"
#include "controller/controllerexchange.h"
#include "controller/controllerport.h"
#include "controller/controllerprobe.h"
#include "controller/controllerscan.h"
#include "controller/portinturn.h"
#include "poll/output/readingtable.h"
#include "poll/round/networkreader.h"
#include "poll/round/sensorreading.h"
#include "ports/portaccess.h"
#include "ports/portdirectory.h"
#include "serial/serialport.h"

#include <QEventLoop>

struct PollRound::Port {
    int com = 0;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<PortInTurn> turn; // the port opened and closed in its turn with the other programs
    std::unique_ptr<ControllerExchange> scanExchange;
    std::unique_ptr<ControllerProbe> probe;
    std::unique_ptr<NetworkReader> reader;
    std::optional<qint16> nid; // the network of the controller found here
    bool echoes = true;
};

PollRound::PollRound(const std::vector<SensorRecord> &sensors, const TempTable &table, PortFactory factory,
                     QList<int> ports, bool named, QMap<int, qint16> lastSeen, Hooks hooks)
    : m_sensors(sensors),
      m_table(table),
      m_factory(std::move(factory)),
      m_ports(std::move(ports)),
      m_named(named),
      m_lastSeen(std::move(lastSeen)),
      m_hooks(std::move(hooks))
{
}

PollRound::~PollRound()
{
    for (const auto &p : m_open) {
        p->reader.reset();
        p->probe.reset();
        p->scanExchange.reset();
        p->turn.reset(); // closes the port, then gives the turn back: none is kept between rounds
    }
}

void PollRound::run()
{
    scan();
    read();
}

void PollRound::waitForAll()
{
    if (m_pending == 0)
        return;
    QEventLoop loop;
    m_quit = [&loop] { loop.quit(); };
    loop.exec();
    m_quit = nullptr;
}

void PollRound::oneDone()
{
    if (--m_pending == 0 && m_quit)
        m_quit();
}

void PollRound::scan()
{
    m_hooks.progress(QStringLiteral("finding controllers"));
    // An adapter plugged in since the last round is found under its new number.
    PortDirectory().numberAndReport();
    for (const int n : std::as_const(m_ports)) {
        auto p = std::make_unique<Port>();
        p->com = n;
        p->port = m_factory();
        p->turn = std::make_unique<PortInTurn>(*p->port, n);
        Port *raw = p.get();
        m_open.push_back(std::move(p));
        QObject::connect(raw->turn.get(), &PortInTurn::waitingFor, raw->turn.get(),
                         [this](const QString &text) { m_hooks.progress(text); });
        // Ports over the network connect in the background, all at once: a round pays for one connection,
        // not one per port.
        if (raw->turn->openInBackground()) {
            probe(raw);
        } else if (raw->turn->waiting()) {
            // Connecting, or another program of ours (the console, for one exchange) has the port: probed
            // once it is open.
            ++m_pending;
            QObject::connect(
                raw->turn.get(), &PortInTurn::opened, raw->turn.get(),
                [this, raw] {
                    if (raw->turn->isOpen())
                        probe(raw);
                    else
                        unopened(raw);
                    oneDone();
                },
                Qt::SingleShotConnection);
        } else {
            unopened(raw);
        }
    }
    waitForAll();

    std::vector<std::unique_ptr<Port>> kept;
    for (auto &p : m_open) {
        p->probe.reset();
        p->scanExchange.reset();
        // The first controller found of a network serves it, in the order of the ports. One that does not
        // echo cannot be read (its replies would pass for others' late answers): its network's sensors are
        // told so, unless a controller that echoes serves that network too.
        if (p->nid && !p->echoes) {
            m_seen.insert(p->com, *p->nid);
            m_hooks.note(outcomes::noEcho(p->com));
            if (!m_noEcho.contains(*p->nid))
                m_noEcho.insert(*p->nid, p->com);
        } else if (p->nid) {
            m_seen.insert(p->com, *p->nid);
            if (!m_controllers.contains(*p->nid)) {
                m_controllers.insert(*p->nid, p.get());
                kept.push_back(std::move(p));
                continue;
            }
        }
        p->turn->close();
    }
    m_open = std::move(kept);
}

// Asks the device on an open port whether it is a controller.
void PollRound::probe(Port *p)
{
    // The scan takes replies with or without their echo, so that a controller that does not echo is found
    // and told; a port that goes away ends its wait at once.
    p->scanExchange = std::make_unique<ControllerExchange>(*p->port, ExchangePolicy { false, true });
    p->probe
        = std::make_unique<ControllerProbe>(*p->scanExchange, [this, p](std::optional<ProbedController> c) {
              if (c) {
                  p->nid = ParseControllerEntry(ControllerEntry(c->nid, p->com)).nid;
                  p->echoes = c->echoes;
              }
              oneDone();
          });
    ++m_pending;
    m_probed.append(p->com);
    p->probe->start();
}

// A port that could not be opened for the scan.
void PollRound::unopened(Port *p)
{
    const int n = p->com;
    const OpenFailure &why = p->turn->failure();
    // A scan over every port passes the ones that are not there in silence.
    if (why.inUse) {
        // Named with its holder where known: "COM12 in use by picocom (PID 4242)".
        m_hooks.note(why.text.startsWith(outcomes::inUse(n)) ? why.text : outcomes::inUse(n));
        if (m_lastSeen.contains(n) && !m_heldElsewhere.contains(m_lastSeen.value(n)))
            m_heldElsewhere.insert(m_lastSeen.value(n), n);
    } else if (why.notAllowed) { // told even in a scan of every port: it hides a controller
        m_hooks.note(why.text);
        if (const QString advice = portaccess::adviceOnce(why.device); !advice.isEmpty())
            m_hooks.note(advice);
    } else if (m_named) {
        m_hooks.note(comName(n) + QStringLiteral(": ") + why.text);
    }
}

void PollRound::read()
{
    const int total = static_cast<int>(m_sensors.size());
    m_slots.assign(m_sensors.size(), std::nullopt);
    QMap<qint16, std::vector<NetworkReader::Item>> networks;
    for (int k = 0; k < total; ++k) {
        const SensorRecord &sensor = m_sensors[k];
        const qint16 nid = numeric::leadingInt16(sensor.nid);
        if (m_controllers.contains(nid)) {
            networks[nid].push_back({ k, sensor });
            continue;
        }
        if (m_noEcho.contains(nid)) {
            Reading r = sensorreading::begin(sensor, m_noEcho.value(nid));
            r.outcome = outcomes::noEcho(r.port);
            arrived(k, r);
            continue;
        }
        const int held = m_heldElsewhere.value(nid, 0);
        Reading r = sensorreading::begin(sensor, held);
        r.outcome = held ? outcomes::inUse(held) : outcomes::kNoController;
        arrived(k, r);
    }

    for (auto it = networks.begin(); it != networks.end(); ++it) {
        Port *p = m_controllers.value(it.key());
        NetworkReader::Events events;
        events.started
            = [this, p, total](const NetworkReader::Item &item, SensorRequest request, int attempt) {
                  m_hooks.progress(QStringLiteral("%1 of %2 read; sensor %3: %4 on %5, %6, attempt %7")
                                       .arg(m_read)
                                       .arg(total)
                                       .arg(item.index + 1)
                                       .arg(safetext::replaced(item.sensor.sname), comName(p->com),
                                            request == SensorRequest::Battery ? QStringLiteral("battery")
                                                                              : QStringLiteral("temperature"))
                                       .arg(attempt));
              };
        events.read = [this](int index, Reading r) { arrived(index, std::move(r)); };
        events.portLost = [this, p](const QString &why) {
            m_hooks.note(outcomes::portFailed(p->com) + QStringLiteral(": ") + why);
        };
        events.finished = [this] { oneDone(); };
        events.unopened = [this, p](const OpenFailure &why) {
            if (why.inUse) {
                m_hooks.note(why.text.startsWith(outcomes::inUse(p->com)) ? why.text
                                                                          : outcomes::inUse(p->com));
                return outcomes::inUse(p->com);
            }
            m_hooks.note(outcomes::portFailed(p->com) + QStringLiteral(": ") + why.text);
            return outcomes::portFailed(p->com);
        };
        p->reader = std::make_unique<NetworkReader>(*p->port, p->com, std::move(it.value()), m_table,
                                                    m_hooks.stop, std::move(events));
        p->reader->shareTurns(p->turn.get());
        ++m_pending;
    }
    for (const auto &p : m_open)
        if (p->reader)
            p->reader->start();
    waitForAll();

    // Stopped midway: what was read, still in order.
    for (; m_next < m_slots.size(); ++m_next)
        if (m_slots[m_next])
            m_hooks.deliver(*m_slots[m_next]);
}

void PollRound::arrived(int index, Reading r)
{
    r.time = m_hooks.now();
    m_slots[index] = std::move(r);
    ++m_read;
    for (; m_next < m_slots.size() && m_slots[m_next]; ++m_next)
        m_hooks.deliver(*m_slots[m_next]);
}

QMap<int, qint16> PollRound::lastSeenNow() const
{
    QMap<int, qint16> now = m_lastSeen;
    for (const int n : m_probed)
        now.remove(n);
    for (auto it = m_seen.begin(); it != m_seen.end(); ++it) {
        now.removeIf([&](const auto &entry) { return entry.value() == it.value(); });
        now.insert(it.key(), it.value());
    }
    return now;
}
