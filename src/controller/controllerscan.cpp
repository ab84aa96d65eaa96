/*
 * Builds and parses controller entry strings, tests the probe's replies, and runs the scan over a
 * list of COM ports. run first starts a background connect for each port the network map names,
 * then walks the ports in order. Local ports open, are probed and close one at a time on the
 * shared MSComm1, while each far port is waited for only when its turn comes. probe blocks in a
 * nested event loop until the ControllerProbe reports.
 */
#include "controller/controllerscan.h"

#include "common/codepage.h"
#include "common/numeric.h"
#include "controller/controllerprobe.h"
#include "controller/exchangewait.h"
#include "controller/replymarkers.h"
#include "ports/networkports.h"
#include "ports/portdirectory.h"
#include "serial/networkserialport.h"
#include "serial/serialport.h"

#include <map>

namespace {
const QByteArray kModemName = QByteArrayLiteral("xecom");

// The number that begins `length` characters of `text` from position `from` (counting from 1);
// 0 when the cut cannot be made or holds no number that fits.
qint16 numberAt(const QString &text, qsizetype from, qsizetype length)
{
    if (from < 1 || length < 0)
        return 0;
    return numeric::leadingInt16(text.mid(from - 1, length));
}
} // namespace

QString ControllerEntry(const QString &id, int port)
{
    return QStringLiteral("Network ID: ") + id + QStringLiteral(" (Com") + QString::number(port)
        + QLatin1Char(')');
}

ControllerAddress ParseControllerEntry(const QString &entry)
{
    ControllerAddress a;
    // indexOf gives -1 when absent, so A, B and C are 1-based positions and 0 means not found. For
    // "Network ID: 017 (Com12)", A=1 and B=17, so the ID is cut from 13 for 4 characters ("017 ",
    // giving 17). C=23, so the port is cut from 21 for 2 characters ("12").
    const qsizetype A = entry.indexOf(QLatin1String("Network ID:")) + 1;
    const qsizetype B = entry.indexOf(QLatin1String("(Com")) + 1;
    if (B > A + 12)
        a.nid = numberAt(entry, A + 12, B - A - 12);
    const qsizetype C = entry.indexOf(QLatin1Char(')')) + 1;
    if (C > 0)
        a.port = numberAt(entry, B + 4, C - B - 4);
    return a;
}

// timerHelp refers to the exchange's timer, so m_exchange must be built first; the declaration
// order keeps it so.
ControllerScan::ControllerScan(SerialPort &port)
    : MSComm1(port), m_exchange(port, ExchangePolicy::console()), timerHelp(m_exchange.timer())
{
}

namespace scanreplies {

bool answersAt(const QByteArray &reply)
{
    return reply.contains("OK");
}

bool namesRadioModem(const QByteArray &reply)
{
    // Case is ignored: the reply is lowercased before the modem name is looked for.
    return reply.toLower().contains(kModemName);
}

std::optional<QString> networkId(const QByteArray &reply)
{
    if (reply.size() <= 5)
        return std::nullopt;
    // P is the 1-based position of the first CR LF. For "\r\n017\r\nOK", P=1 and the three bytes
    // from 0-based 2 give "017".
    const qsizetype P = reply.indexOf(replymarkers::kCrLf) + 1;
    if (reply.size() <= P + 5)
        return std::nullopt;
    return codepage::decode(reply.mid(P + 1, 3));
}

} // namespace scanreplies

// A far port connecting in the background, from the start of the scan until its place in the order.
struct ControllerScan::FarPort {
    NetworkSerialPort port;
    // Cleared by the background open's callback; run waits only while it is still set.
    bool connecting = true;
    OpenFailure failure; // why it could not be opened, once it has ended so
    // Set by run only when it must wait; the callback calls it to end that wait.
    std::function<void()> ended; // the scan waits for it
};

void ControllerScan::probe(ControllerExchange &exchange, int port,
                           const std::function<void(const QString &)> &found)
{
    std::optional<ProbedController> controller;
    waitUntilFinished([&](const std::function<void()> &finished) {
        m_probe
            = std::make_unique<ControllerProbe>(exchange, [&, finished](std::optional<ProbedController> c) {
                  // Writes the local controller, which stays alive because waitUntilFinished
                  // returns only after finished has run.
                  controller = std::move(c);
                  finished();
              });
        m_probe->start();
    });
    // The probe is destroyed only after the wait, since its callbacks run on it until then.
    m_probe.reset();
    // Each probe overwrites it, so after a scan it tells of the last port probed.
    ScanTimedOut = exchange.timedOut();
    if (controller)
        found(ControllerEntry(controller->nid, port));
}

QList<int> ControllerScan::allPorts()
{
    QList<int> ports;
    for (int n = kFirstPort; n >= 1; --n)
        ports.append(n);
    return ports;
}

void ControllerScan::run(const std::function<void(const QString &)> &found)
{
    run(allPorts(), found);
}

void ControllerScan::run(const QList<int> &ports, const std::function<void(const QString &)> &found,
                         const std::function<void(int, const OpenFailure &)> &unopened)
{
    // An adapter plugged in since the last scan is found under its new number.
    PortDirectory().numberAndReport();
    const networkports::MapFile network = networkports::read();
    std::map<int, std::unique_ptr<FarPort>> far;
    for (const int n : ports) {
        // A port listed twice gets only one far port and one background connect.
        if (!network.ports.contains(n) || far.count(n))
            continue;
        // Each far port lives on the heap, so the callback's raw pointer stays valid as the map
        // grows.
        auto &p = far[n] = std::make_unique<FarPort>();
        p->port.setNextAddress(network.ports.value(n));
        openControllerPortInBackground(p->port, static_cast<qint16>(n),
                                       [p = p.get()](const std::optional<OpenFailure> &failure) {
                                           p->connecting = false;
                                           // A success stores an empty OpenFailure.
                                           p->failure = failure.value_or(OpenFailure {});
                                           // Set only if run is already waiting on this port;
                                           // otherwise run sees connecting cleared and does not
                                           // wait.
                                           if (p->ended)
                                               p->ended();
                                       });
    }
    for (const int n : ports) {
        const auto it = far.find(n);
        if (it == far.end()) {
            OpenFailure why;
            // Local ports share MSComm1 and m_exchange, so they go one at a time, and the port is
            // closed whether or not the probe ran.
            if (openControllerPort(MSComm1, static_cast<qint16>(n), &why))
                probe(m_exchange, n, found);
            else if (unopened)
                unopened(n, why);
            closeQuietly(MSComm1);
            continue;
        }
        FarPort &p = *it->second;
        // Other far ports keep connecting during this wait.
        if (p.connecting)
            waitUntilFinished([&](const std::function<void()> &finished) { p.ended = finished; });
        if (p.port.PortOpen()) {
            // A far port gets an exchange of its own, built on its NetworkSerialPort.
            ControllerExchange exchange(p.port, ExchangePolicy::console());
            probe(exchange, n, found);
        } else if (unopened) {
            unopened(n, p.failure);
        }
        closeQuietly(p.port);
        far.erase(it); // named again later in the order, it is opened again there as a local one would be
    }
}

ControllerScan::~ControllerScan() = default;
