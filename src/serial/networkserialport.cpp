#include "serial/networkserialport.h"

#include "ports/networkports.h"
#include "serial/gensioloop.h"

#include <QEventLoop>
#include <QHash>
#include <QHostInfo>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gensio/gensio.h>
#include <gensio/gensio_os_funcs_public.h>
#include <gensio/sergensio.h>
#include <mutex>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <utility>

namespace {
constexpr char kEofChar = 0x1A;
// What gensio's thread holds for the port before it stops reading the socket (TCP then holds the far end).
constexpr qsizetype kHeldBytes = 64 * 1024;

QString notOpen()
{
    return QStringLiteral("Operation valid only when the port is open");
}
QString badValue()
{
    return QStringLiteral("Invalid property value");
}
QString strerrorText(int e)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

// ser2net's words, before it hangs up, when another client has the port or its device.
const QByteArray kRefusals[] = { "Port already in use", "Port's device already in use" };

bool refusedAsInUse(const QByteArray &first)
{
    const QByteArray line = first.trimmed();
    return std::any_of(std::begin(kRefusals), std::end(kRefusals),
                       [&](const QByteArray &r) { return line == r; });
}

// Whether the first bytes of a bare connection may still be the start of ser2net's refusal.
bool mayBeRefusal(const QByteArray &first)
{
    return std::any_of(std::begin(kRefusals), std::end(kRefusals), [&](const QByteArray &r) {
        return (r + "\r\n").startsWith(first) || first.startsWith(r);
    });
}

// How a failure to connect is told: what went wrong and with which far end.
SerialError connectError(int err, const QString &peer, const QString &detail)
{
    switch (err) {
    case GE_NOTFOUND:
    case GE_UNKNOWN_NAME_ERROR:
    case GE_NAME_ERROR:
    case GE_NAME_SERVER_FAILURE:
    case GE_NAME_INVALID:
    case GE_NAME_NET_NOT_UP: return SerialError(QStringLiteral("%1: host not found").arg(peer));
    case GE_CONNREFUSE: return SerialError(QStringLiteral("%1: %2").arg(peer, strerrorText(ECONNREFUSED)));
    case GE_TIMEDOUT: return SerialError(QStringLiteral("%1: %2").arg(peer, strerrorText(ETIMEDOUT)));
    case GE_HOSTDOWN: return SerialError(QStringLiteral("%1: %2").arg(peer, strerrorText(EHOSTUNREACH)));
    case GE_REMCLOSE: return SerialError(QStringLiteral("%1: connection closed by the far end").arg(peer));
    case GE_NOTSUP:
        // The Telnet side never agreed to the serial port option (gensio gives up waiting for it).
        return SerialError(
            QStringLiteral("%1: the far end does not speak RFC 2217 (a bare TCP port is tcp://)").arg(peer));
    case GE_CERTNOTFOUND:
    case GE_CERTREVOKED:
    case GE_CERTEXPIRED:
    case GE_CERTINVALID:
    case GE_AUTHREJECT:
    case GE_KEYINVALID:
    case GE_NOCERT:
        return SerialError(QStringLiteral("%1: certificate not accepted: %2")
                               .arg(peer, detail.isEmpty() ? gensioloop::errorText(err) : detail));
    default: return SerialError(QStringLiteral("%1: %2").arg(peer, gensioloop::errorText(err)));
    }
}
} // namespace

// What gensio's thread and the port's thread share for one connection. gensio's callbacks only note what
// came and post the rest to the port, which may have gone meanwhile (then nothing is posted).
struct NetworkSerialPort::Link : std::enable_shared_from_this<NetworkSerialPort::Link> {
    std::mutex mutex;
    NetworkSerialPort *owner = nullptr; // null once the port has let this connection go
    quint64 session = 0;
    gensio *io = nullptr;
    std::string host; // the name a TLS certificate must carry
    QByteArray arrived;
    bool arrivalPosted = false;
    bool readHeld = false;
    QString certProblem;

    // Runs `work` on the port's thread, if the port still has this connection then. Call with `mutex` held.
    template<typename F> void post(F work)
    {
        if (!owner)
            return;
        NetworkSerialPort *port = owner;
        const quint64 s = session;
        QMetaObject::invokeMethod(
            port,
            [port, s, work] {
                if (port->m_link && port->m_link->session == s)
                    work(port);
            },
            Qt::QueuedConnection);
    }
};

// gensio's callbacks, on its thread.
struct LinkEvents {
    using Link = NetworkSerialPort::Link;

    static int onEvent(gensio *io, void *user, int event, int err, unsigned char *buf, gensiods *buflen,
                       const char *const *auxdata)
    {
        auto *link = static_cast<Link *>(user);
        switch (event) {
        case GENSIO_EVENT_READ: {
            std::lock_guard<std::mutex> lock(link->mutex);
            if (err) {
                gensio_set_read_callback_enable(io, false);
                const QString text = err == GE_REMCLOSE ? QString() : gensioloop::errorText(err);
                link->post([text](NetworkSerialPort *p) { p->lose(text); });
                return 0;
            }
            link->arrived.append(reinterpret_cast<const char *>(buf), static_cast<qsizetype>(*buflen));
            if (link->arrived.size() >= kHeldBytes) {
                gensio_set_read_callback_enable(io, false);
                link->readHeld = true;
            }
            if (!std::exchange(link->arrivalPosted, true))
                link->post([](NetworkSerialPort *p) { p->takeArrivals(); });
            return 0;
        }
        case GENSIO_EVENT_WRITE_READY: {
            gensio_set_write_callback_enable(io, false);
            std::lock_guard<std::mutex> lock(link->mutex);
            link->post([](NetworkSerialPort *p) { p->onWriteReady(); });
            return 0;
        }
        case GENSIO_EVENT_SER_MODEMSTATE: {
            const unsigned int state = *reinterpret_cast<unsigned int *>(buf);
            std::lock_guard<std::mutex> lock(link->mutex);
            link->post([state](NetworkSerialPort *p) { p->onModemState(state); });
            return 0;
        }
        case GENSIO_EVENT_SER_LINESTATE: {
            const unsigned int state = *reinterpret_cast<unsigned int *>(buf);
            std::lock_guard<std::mutex> lock(link->mutex);
            link->post([state](NetworkSerialPort *p) { p->onLineState(state); });
            return 0;
        }
        case GENSIO_EVENT_POSTCERT_VERIFY: return checkCertificate(io, link, err, auxdata);
        default: return GE_NOTSUP;
        }
    }

    // gensio's TLS checks the chain but not whose certificate it is: the host we asked for must be named
    // in it, or anyone with a certificate from the same authority could stand in for the far port.
    static int checkCertificate(gensio *io, Link *link, int err, const char *const *auxdata)
    {
        QString problem;
        if (err) {
            problem = auxdata && auxdata[0] ? QString::fromUtf8(auxdata[0]) : gensioloop::errorText(err);
        } else {
            char pem[16384];
            gensiods len = sizeof pem - 1;
            if (gensio_control(io, GENSIO_CONTROL_DEPTH_FIRST, GENSIO_CONTROL_GET, GENSIO_CONTROL_CERT, pem,
                               &len)
                != 0) {
                problem = QStringLiteral("no certificate to check");
            } else {
                pem[len] = '\0';
                BIO *bio = BIO_new_mem_buf(pem, static_cast<int>(len));
                X509 *cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
                const bool named = cert
                    && (X509_check_host(cert, link->host.c_str(), link->host.size(), 0, nullptr) == 1
                        || X509_check_ip_asc(cert, link->host.c_str(), 0) == 1);
                if (!named)
                    problem = QStringLiteral("it does not name %1").arg(QString::fromStdString(link->host));
                X509_free(cert);
                BIO_free(bio);
            }
        }
        std::lock_guard<std::mutex> lock(link->mutex);
        link->certProblem = problem;
        return problem.isEmpty() ? 0 : GE_AUTHREJECT;
    }

    // The far end's answer to the line setting asked for while opening (or gensio giving up on it).
    // gensio tells the answer before it hands over the bytes that came with it (ser2net's refusal may be
    // among them): the answer is passed on from gensio's next turn, after those bytes.
    static void onAnswered(sergensio *, int, unsigned int, void *data)
    {
        auto *hold = new std::shared_ptr<Link>(static_cast<Link *>(data)->shared_from_this());
        gensio_os_funcs *o = gensioloop::funcs();
        gensio_runner *runner = gensio_os_funcs_alloc_runner(o, &LinkEvents::passAnswer, hold);
        if (runner && gensio_os_funcs_run(o, runner) == 0)
            return;
        if (runner)
            gensio_os_funcs_free_runner(o, runner);
        tellAnswered(**hold); // no turn to be had: told now
        delete hold;
    }
    static void passAnswer(gensio_runner *runner, void *data)
    {
        auto *hold = static_cast<std::shared_ptr<Link> *>(data);
        tellAnswered(**hold);
        gensio_os_funcs_free_runner(gensioloop::funcs(), runner);
        delete hold;
    }
    static void tellAnswered(Link &link)
    {
        std::lock_guard<std::mutex> lock(link.mutex);
        link.post([](NetworkSerialPort *p) { p->answered(); });
    }

    static void onOpened(gensio *, int err, void *data)
    {
        std::unique_ptr<std::shared_ptr<Link>> hold(static_cast<std::shared_ptr<Link> *>(data));
        Link *link = hold->get();
        std::lock_guard<std::mutex> lock(link->mutex);
        link->post([err](NetworkSerialPort *p) { p->opened(err); });
    }

    static void onClosed(gensio *io, void *data)
    {
        gensio_free(io);
        delete static_cast<std::shared_ptr<Link> *>(data);
    }

    // Closes a connection the program is done with before returning, so that the far end has seen it go
    // before the port may be opened again (ser2net refuses a new client while the last one is leaving).
    // gensio's blocking close is safe here: this is never one of its callbacks.
    static void closeNow(std::shared_ptr<Link> link)
    {
        {
            std::lock_guard<std::mutex> lock(link->mutex);
            link->owner = nullptr;
        }
        const gensioloop::QuietPipe quiet;
        if (link->io && gensio_close_s(link->io) == 0) {
            gensio_free(link->io);
            return;
        }
        release(std::move(link));
    }

    // Lets a connection go on gensio's thread: it is closed and freed there, and its shared part with it,
    // once no callback of it can still be running.
    static void release(std::shared_ptr<Link> link)
    {
        {
            std::lock_guard<std::mutex> lock(link->mutex);
            link->owner = nullptr;
        }
        gensio *io = link->io;
        if (!io)
            return;
        const gensioloop::QuietPipe quiet; // closing may flush what is still queued
        auto *hold = new std::shared_ptr<Link>(std::move(link));
        if (gensio_close(io, &LinkEvents::onClosed, hold) == 0)
            return;
        // Closed already (the far end went, or the open failed): free it after any callback still running.
        gensio_os_funcs *o = gensioloop::funcs();
        struct Later {
            gensio *io;
            std::shared_ptr<Link> *hold;
            gensio_runner *runner;
        };
        auto *later = new Later { io, hold, nullptr };
        later->runner = gensio_os_funcs_alloc_runner(
            o,
            [](gensio_runner *r, void *data) {
                auto *l = static_cast<Later *>(data);
                gensio_free(l->io);
                delete l->hold;
                gensio_os_funcs_free_runner(gensioloop::funcs(), r);
                delete l;
            },
            later);
        if (!later->runner || gensio_os_funcs_run(o, later->runner) != 0) {
            gensio_free(io); // no runner to be had: freed here, its shared part kept
            delete later;
        }
    }
};

NetworkSerialPort::NetworkSerialPort(QObject *parent) : SerialPort(parent)
{
    m_pace.setSingleShot(true);
    m_pace.setTimerType(Qt::PreciseTimer);
    connect(&m_pace, &QTimer::timeout, this, &NetworkSerialPort::takeArrivals);
    m_openTimer.setSingleShot(true);
    connect(&m_openTimer, &QTimer::timeout, this, &NetworkSerialPort::openTimedOut);
}

NetworkSerialPort::~NetworkSerialPort()
{
    abandonOpen();
    if (m_link) {
        flushOutput();
        dispose();
    }
}

void NetworkSerialPort::requireOpen() const
{
    if (!PortOpen())
        throw SerialError(notOpen());
}

void NetworkSerialPort::requireClosed() const
{
    if (m_link || m_opening != Opening::No)
        throw SerialError(QStringLiteral("Operation valid only when the port is closed"));
}

// Modem lines and line controls exist only where RFC 2217 carries them; a bare connection has none.
void NetworkSerialPort::requireSerialControl() const
{
    requireOpen();
    sendsLineControl();
}

// Whether a line setting goes to the far end now: once connected, also while the open settles (before,
// the open sends it with the others).
bool NetworkSerialPort::sendsLineControl() const
{
    if (!m_link || m_opening == Opening::Connecting)
        return false;
    if (!m_rfc2217)
        throw SerialError(strerrorText(ENOTTY), SerialError::Kind::Unsupported);
    return true;
}

void NetworkSerialPort::setCommPort(qint16 port)
{
    requireClosed();
    if (port < 1)
        throw SerialError(QStringLiteral("Invalid port number"));
    if (port != m_commPort)
        m_nextAddress.reset();
    m_commPort = port;
}

void NetworkSerialPort::setSettings(const QString &settings)
{
    const PortSettings parsed = PortSettings::parse(settings);
    if (parsed.dataBits < 5)
        throw SerialError(QStringLiteral("Unsupported data bits: %1").arg(parsed.dataBits));
    m_settings = parsed;
    if (m_link && m_opening != Opening::Connecting)
        applySettings();
}

void NetworkSerialPort::applyLine(int (*call)(sergensio *, unsigned int, sergensio_done, void *),
                                  unsigned int value, sergensio_done answered)
{
    if (sergensio *sio = m_rfc2217 ? gensio_to_sergensio(m_link->io) : nullptr) {
        const gensioloop::QuietPipe quiet;
        if (const int err = call(sio, value, answered, answered ? m_link.get() : nullptr))
            throw connectError(err, m_peer, QString());
    }
}

// The far end's own settings stay on a bare connection: it carries nothing else.
void NetworkSerialPort::applySettings(bool awaitAnswer)
{
    static const QHash<char, unsigned int> parities = {
        { 'n', SERGENSIO_PARITY_NONE }, { 'e', SERGENSIO_PARITY_EVEN },  { 'o', SERGENSIO_PARITY_ODD },
        { 'm', SERGENSIO_PARITY_MARK }, { 's', SERGENSIO_PARITY_SPACE },
    };
    // RFC 2217's stop size: 1, 2, and 3 for one and a half.
    const unsigned int stop = m_settings.stopTenths == 10 ? 1 : m_settings.stopTenths == 15 ? 3 : 2;
    applyLine(sergensio_baud, static_cast<unsigned int>(m_settings.speed),
              awaitAnswer ? &LinkEvents::onAnswered : nullptr);
    applyLine(sergensio_datasize, static_cast<unsigned int>(m_settings.dataBits));
    applyLine(sergensio_parity, parities.value(m_settings.parity, SERGENSIO_PARITY_NONE));
    applyLine(sergensio_stopbits, stop);
}

void NetworkSerialPort::applyHandshaking()
{
    // RFC 2217 has one flow control at a time, as Qt does: Xon/RTS runs as RTS.
    applyLine(sergensio_flowcontrol,
              m_handshaking == 0       ? SERGENSIO_FLOWCONTROL_NONE
                  : m_handshaking == 1 ? SERGENSIO_FLOWCONTROL_XON_XOFF
                                       : SERGENSIO_FLOWCONTROL_RTS_CTS);
}

void NetworkSerialPort::setPortOpen(bool open)
{
    if (!open) {
        abandonOpen();
        if (m_link) {
            flushOutput();
            dispose(true);
        }
        m_inbox.clear();
        m_held.clear();
        m_out.clear();
        return;
    }
    // The event loop runs until the open has ended (no input reaches the windows meanwhile), so a far end
    // that never answers holds nothing up but this call.
    std::optional<SerialError> failure;
    bool ended = false;
    QEventLoop wait;
    openInBackground([&](const std::optional<SerialError> &f) {
        failure = f;
        ended = true;
        wait.quit();
    });
    if (!ended) {
        const QPointer<NetworkSerialPort> alive(this);
        m_openWait = &wait;
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        if (alive)
            m_openWait = nullptr;
    }
    if (failure)
        throw *failure;
    if (!ended)
        throw SerialError(QStringLiteral("The port was closed while it opened"));
}

void NetworkSerialPort::openInBackground(const OpenDone &done)
{
    // The address given is for this open only, whether it goes ahead or not.
    std::optional<networkports::Address> given = std::exchange(m_nextAddress, std::nullopt);
    try {
        requireClosed();
        m_address = given ? std::move(given) : networkports::addressFor(m_commPort);
        if (!m_address)
            throw SerialError(strerrorText(ENOENT));
        gensioloop::funcs(); // gensio must be able to run
    } catch (const SerialError &e) {
        done(e);
        return;
    }
    m_peer = QStringLiteral("%1:%2").arg(m_address->host, QString::number(m_address->port));
    m_rfc2217 = m_address->protocol == networkports::Address::Protocol::Rfc2217;
    m_attempt = 0;
    m_openDone = done;
    resolve();
}

// gensio would look the name up (getaddrinfo) on this thread as it sets the connection up, holding the
// window or the round for as long as the name server takes: Qt looks it up on a thread of its own, and
// gensio is given the addresses found. An address written as such needs no lookup.
void NetworkSerialPort::resolve()
{
    m_hostAddresses.clear();
    if (QHostAddress(m_address->host).isNull()) {
        m_opening = Opening::Resolving;
        const quint64 lookup = ++m_lookups;
        m_lookupId = QHostInfo::lookupHost(m_address->host, this, [this, lookup](const QHostInfo &info) {
            if (lookup == m_lookups && m_opening == Opening::Resolving)
                resolved(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
        });
        return;
    }
    connectOnce();
}

void NetworkSerialPort::resolved(const QList<QHostAddress> &found)
{
    m_lookupId = -1;
    if (found.isEmpty())
        return endOpen(connectError(GE_NOTFOUND, m_peer, QString()));
    m_hostAddresses = found;
    connectOnce();
}

// One attempt: gensio connects (and negotiates Telnet and TLS) on its own thread and tells opened().
void NetworkSerialPort::connectOnce()
{
    m_silentHangUp = false;
    m_opening = Opening::Connecting;
    gensio_os_funcs *o = gensioloop::funcs();
    auto link = std::make_shared<Link>();
    link->session = ++m_session;
    link->host = m_address->host.toStdString();
    link->owner = this;
    gensio *io = nullptr;
    if (const int err = str_to_gensio(m_address->gensioString(m_hostAddresses).toUtf8().constData(), o,
                                      &LinkEvents::onEvent, link.get(), &io))
        return endOpen(connectError(err, m_peer, QString()));
    link->io = io;
    m_link = link;
    auto *hold = new std::shared_ptr<Link>(link);
    if (const int err = gensio_open(io, &LinkEvents::onOpened, hold)) {
        delete hold;
        dispose();
        return endOpen(connectError(err, m_peer, QString()));
    }
    m_openTimer.start(kConnectLimitMs);
}

void NetworkSerialPort::opened(int err)
{
    if (m_opening != Opening::Connecting)
        return;
    m_openTimer.stop();
    if (err == 0)
        return negotiate();
    QString certProblem;
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        certProblem = m_link->certProblem;
    }
    m_silentHangUp = err == GE_REMCLOSE;
    attemptFailed(connectError(err, m_peer, certProblem));
}

// The connection is made: the line's settings go to the far end, then the open waits to hear from it
// (settled()).
void NetworkSerialPort::negotiate()
{
    m_addressText = m_address->text();
    m_lossPending = false; // a notice about the last session is no news now
    m_inbox.clear();
    m_inbox.setCapacity(InBufferSize());
    m_out.clear();
    m_firstBytes.clear();
    m_held.clear();
    m_modem = 0;
    m_answered = false;
    try {
        applySettings(true);
        applyHandshaking();
        if (m_rfc2217) {
            applyLine(sergensio_dtr, m_dtr ? SERGENSIO_DTR_ON : SERGENSIO_DTR_OFF);
            if (m_handshaking < 2)
                applyLine(sergensio_rts, m_rts ? SERGENSIO_RTS_ON : SERGENSIO_RTS_OFF);
            // Which changes the far end reports: every modem line, and the line's errors.
            sergensio *sio = gensio_to_sergensio(m_link->io);
            const gensioloop::QuietPipe quiet;
            sergensio_modemstate(sio, 0xff);
            sergensio_linestate(sio,
                                SERGENSIO_LINESTATE_BREAK | SERGENSIO_LINESTATE_FRAMING_ERR
                                    | SERGENSIO_LINESTATE_PARITY_ERR | SERGENSIO_LINESTATE_OVERRUN_ERR);
        }
    } catch (const SerialError &e) {
        return attemptFailed(e);
    }
    m_opening = Opening::Settling;
    gensio_set_read_callback_enable(m_link->io, true);
    m_openTimer.start(m_rfc2217 ? kAnswerLimitMs : kBareRefusalWindowMs);
}

// The open waits to hear from the far end before the port counts as open: the answer to the speed asked
// for (RFC 2217), or on a bare connection the first bytes that cannot be ser2net's refusal, or a short spell
// of nothing. A refusal ends the wait with the far end hanging up, and the open fails as in use. What the
// device says meanwhile is kept for the owner and told once the open has ended.
void NetworkSerialPort::checkSettled()
{
    if (m_opening != Opening::Settling)
        return;
    // Once words that may be ser2net's refusal have come, its hanging up is waited for, whatever else came
    // (ser2net may still answer the settings of a client it is sending away).
    const bool refusalBegun = !m_firstBytes.isEmpty() && mayBeRefusal(m_firstBytes);
    if (!refusalBegun && (m_answered || (!m_rfc2217 && !m_firstBytes.isEmpty())))
        settled();
}

void NetworkSerialPort::settled()
{
    m_openTimer.stop();
    if (refusedAsInUse(m_firstBytes)) { // refused, and not hung up on yet
        m_silentHangUp = false;
        return attemptFailed(SerialError(inUseText(), SerialError::Kind::InUse));
    }
    if (!m_held.isEmpty())
        QMetaObject::invokeMethod(this, &NetworkSerialPort::takeArrivals, Qt::QueuedConnection);
    endOpen(std::nullopt);
}

// The limit of the open's step under way, or the end of the pause before trying again.
void NetworkSerialPort::openTimedOut()
{
    switch (m_opening) {
    case Opening::Connecting: {
        QString certProblem;
        {
            std::lock_guard<std::mutex> lock(m_link->mutex);
            certProblem = m_link->certProblem;
        }
        return attemptFailed(connectError(GE_TIMEDOUT, m_peer, certProblem));
    }
    case Opening::Settling: return settled(); // a far end that has not answered gets the port anyway
    case Opening::Pausing: return connectOnce();
    case Opening::Resolving: // the lookup has no limit of ours: the resolver's own time-outs end it
    case Opening::No: return;
    }
}

// ser2net may hang up on a client that comes while it is still letting the last one go, without a word:
// such a connection is tried again after a short pause, a few times. Any other failure ends the open.
void NetworkSerialPort::attemptFailed(const SerialError &error)
{
    m_openTimer.stop();
    dispose();
    m_lossPending = false; // told by the open's failure
    if (m_silentHangUp && m_attempt < kHangUpRetries) {
        m_opening = Opening::Pausing;
        m_openTimer.start(kHangUpPauseMs << m_attempt++);
        return;
    }
    endOpen(error);
}

void NetworkSerialPort::endOpen(const std::optional<SerialError> &failure)
{
    m_opening = Opening::No;
    if (OpenDone done = std::exchange(m_openDone, nullptr))
        done(failure); // last: it may close the port, or open it again
}

// Closed (or gone) while opening: the attempt ends without telling. A connection still being made is let
// go on gensio's thread; one already made is the closer's to close.
void NetworkSerialPort::abandonOpen()
{
    if (m_opening == Opening::No)
        return;
    m_openTimer.stop();
    if (m_opening == Opening::Connecting)
        dispose();
    if (m_opening == Opening::Resolving) {
        ++m_lookups;
        QHostInfo::abortHostLookup(std::exchange(m_lookupId, -1));
    }
    m_opening = Opening::No;
    m_openDone = nullptr;
    if (m_openWait)
        m_openWait->quit();
}

QString NetworkSerialPort::inUseText() const
{
    return QStringLiteral("COM%1 in use by another client of %2").arg(m_commPort).arg(m_peer);
}

void NetworkSerialPort::answered()
{
    m_answered = true;
    checkSettled();
}

void NetworkSerialPort::dispose(bool waitForClose)
{
    if (!m_link)
        return;
    std::shared_ptr<Link> link = std::move(m_link);
    m_link.reset();
    m_pace.stop();
    if (waitForClose)
        LinkEvents::closeNow(std::move(link));
    else
        LinkEvents::release(std::move(link));
    m_addressText.clear();
}

void NetworkSerialPort::Output(const QByteArray &data)
{
    // A loss not yet told is told now, once, instead of failing this call with "not open" first.
    if (tellLoss())
        return;
    requireOpen();
    m_out.append(data);
    flushOutput();
    tellLoss(); // the connection failed while taking these bytes
}

// Hands the connection what it takes now; the rest goes when it says it can take more.
void NetworkSerialPort::flushOutput()
{
    if (!m_link || m_out.isEmpty())
        return;
    const gensioloop::QuietPipe quiet;
    gensiods taken = 0;
    if (const int err
        = gensio_write(m_link->io, &taken, m_out.constData(), static_cast<gensiods>(m_out.size()), nullptr)) {
        lose(err == GE_REMCLOSE ? QString() : gensioloop::errorText(err));
        return;
    }
    m_out.remove(0, static_cast<qsizetype>(taken));
    if (!m_out.isEmpty())
        gensio_set_write_callback_enable(m_link->io, true);
    if (taken > 0 && !std::exchange(m_writtenQueued, true))
        QMetaObject::invokeMethod(this, &NetworkSerialPort::onWritten, Qt::QueuedConnection);
}

void NetworkSerialPort::onWriteReady()
{
    flushOutput();
}

void NetworkSerialPort::onWritten()
{
    m_writtenQueued = false;
    emit outputProgress();
    if (m_link && m_sThreshold >= 1 && m_out.size() <= m_sThreshold)
        raise(EvSend);
}

QByteArray NetworkSerialPort::Input()
{
    // What came before a loss is still handed over until the loss has been told.
    if (!m_lossPending)
        requireOpen();
    QByteArray data = m_inbox.take(m_inputLen);
    // Room was made: what is held back comes in now.
    if (!m_held.isEmpty() && m_opening != Opening::Settling && !data.isEmpty())
        QMetaObject::invokeMethod(this, &NetworkSerialPort::takeArrivals, Qt::QueuedConnection);
    // What InputLen left behind is reported again; no new arrival may be needed to see it.
    if (!m_recheckQueued && m_rThreshold >= 1 && m_inbox.size() >= m_rThreshold) {
        m_recheckQueued = true;
        QMetaObject::invokeMethod(this, &NetworkSerialPort::recheckReceive, Qt::QueuedConnection);
    }
    return data;
}

void NetworkSerialPort::recheckReceive()
{
    m_recheckQueued = false;
    if (m_link && m_rThreshold >= 1 && m_inbox.size() >= m_rThreshold)
        raise(EvReceive);
}

// What gensio's thread has received goes into the bounded inbox, at most once per pacing pause. Unlike a
// UART's, this line can wait: what does not fit is held here, and gensio stops reading (so the far end is
// held back by TCP) until the owner has taken enough, rather than dropped as an overflow.
void NetworkSerialPort::takeArrivals()
{
    if (!m_link || m_pace.isActive())
        return;
    QByteArray arrived;
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        arrived = std::exchange(m_link->arrived, QByteArray());
        m_link->arrivalPosted = false;
    }
    m_held.append(arrived);
    if (m_firstBytes.size() < 64)
        m_firstBytes.append(arrived.left(64 - m_firstBytes.size()));
    QByteArray bytes;
    if (m_opening != Opening::Settling) {
        bytes = m_held.left(qMax<qsizetype>(0, m_inbox.capacity() - m_inbox.size()));
        m_held.remove(0, bytes.size());
    } else if (!arrived.isEmpty()) {
        // Looked at from the event loop: a hanging up that came with these bytes is seen first.
        QMetaObject::invokeMethod(this, &NetworkSerialPort::checkSettled, Qt::QueuedConnection);
    }
    if (bytes.isEmpty()) {
        holdReading(m_held.size() >= kHeldBytes);
        return;
    }
    m_inbox.append(bytes.constData(), bytes.size());
    emit dataArrived();
    if (!m_link)
        return; // a waiter's handler closed the port
    if (std::memchr(bytes.constData(), kEofChar, static_cast<size_t>(bytes.size())))
        raise(EvEOF);
    if (m_link && m_rThreshold >= 1 && m_inbox.size() >= m_rThreshold)
        raise(EvReceive);
    if (!m_link)
        return;
    // Paced, the far end's bytes wait in the system's socket until the pause is over, as a local line's
    // wait in its driver: gensio then reads them in one go instead of waking for every segment.
    if (m_pacingMs > 0)
        m_pace.start(m_pacingMs);
    holdReading(m_pace.isActive() || m_held.size() >= kHeldBytes);
}

// gensio reads on while less than kHeldBytes wait here; it also stops by itself when as much has come at
// once.
void NetworkSerialPort::holdReading(bool hold)
{
    {
        std::lock_guard<std::mutex> lock(m_link->mutex);
        if (std::exchange(m_link->readHeld, hold) == hold)
            return;
    }
    gensio_set_read_callback_enable(m_link->io, !hold);
}

qint16 NetworkSerialPort::OutBufferCount() const
{
    requireOpen();
    return static_cast<qint16>(qMin<qsizetype>(m_out.size(), 32767));
}

void NetworkSerialPort::setInBufferSize(qint16 size)
{
    requireClosed();
    SerialPort::setInBufferSize(size);
}

void NetworkSerialPort::setOutBufferSize(qint16 size)
{
    requireClosed();
    if (size < 1)
        throw SerialError(badValue());
    m_outBufferSize = size;
}

void NetworkSerialPort::setHandshaking(qint32 mode)
{
    if (mode < 0 || mode > 3)
        throw SerialError(badValue());
    m_handshaking = mode;
    if (m_link && m_opening != Opening::Connecting)
        applyHandshaking();
}

void NetworkSerialPort::setInputLen(qint16 n)
{
    if (n < 0)
        throw SerialError(badValue());
    m_inputLen = n;
}

void NetworkSerialPort::setRThreshold(qint16 n)
{
    if (n < 0)
        throw SerialError(badValue());
    m_rThreshold = n;
}

void NetworkSerialPort::setSThreshold(qint16 n)
{
    if (n < 0)
        throw SerialError(badValue());
    m_sThreshold = n;
}

void NetworkSerialPort::setDTREnable(bool on)
{
    if (sendsLineControl())
        applyLine(sergensio_dtr, on ? SERGENSIO_DTR_ON : SERGENSIO_DTR_OFF);
    m_dtr = on;
}

void NetworkSerialPort::setRTSEnable(bool on)
{
    if (sendsLineControl())
        applyLine(sergensio_rts, on ? SERGENSIO_RTS_ON : SERGENSIO_RTS_OFF);
    m_rts = on;
}

void NetworkSerialPort::setBreak(bool on)
{
    requireSerialControl();
    applyLine(sergensio_sbreak, on ? SERGENSIO_BREAK_ON : SERGENSIO_BREAK_OFF);
}

bool NetworkSerialPort::CDHolding() const
{
    requireSerialControl();
    return m_modem & SERGENSIO_MODEMSTATE_CD;
}
bool NetworkSerialPort::CTSHolding() const
{
    requireSerialControl();
    return m_modem & SERGENSIO_MODEMSTATE_CTS;
}
bool NetworkSerialPort::DSRHolding() const
{
    requireSerialControl();
    return m_modem & SERGENSIO_MODEMSTATE_DSR;
}

// The far end reports its modem lines, with a flag for each that changed (a change too brief to see
// in the state alone still counts). Every change is noted before any is raised.
void NetworkSerialPort::onModemState(unsigned int state)
{
    const unsigned int was = std::exchange(m_modem, state);
    const unsigned int flipped = (was ^ state) >> 4;
    const auto changed
        = [&](unsigned int flag, unsigned int line) { return (state & flag) || (flipped & (line >> 4)); };
    QList<qint16> events;
    if (changed(SERGENSIO_MODEMSTATE_CTS_CHANGED, SERGENSIO_MODEMSTATE_CTS))
        events << EvCTS;
    if (changed(SERGENSIO_MODEMSTATE_DSR_CHANGED, SERGENSIO_MODEMSTATE_DSR))
        events << EvDSR;
    if (changed(SERGENSIO_MODEMSTATE_CD_CHANGED, SERGENSIO_MODEMSTATE_CD))
        events << EvCD;
    if (changed(SERGENSIO_MODEMSTATE_RI_CHANGED, SERGENSIO_MODEMSTATE_RI)
        && !(state & SERGENSIO_MODEMSTATE_RI))
        events << EvRing; // the end of a ring, as a local port tells it
    for (qint16 e : std::as_const(events))
        raise(e);
}

void NetworkSerialPort::onLineState(unsigned int state)
{
    QList<qint16> events;
    if (state & SERGENSIO_LINESTATE_BREAK)
        events << ErBreak;
    if (state & SERGENSIO_LINESTATE_FRAMING_ERR)
        events << ErFrame;
    if (state & SERGENSIO_LINESTATE_OVERRUN_ERR)
        events << ErOverrun;
    if (state & SERGENSIO_LINESTATE_PARITY_ERR)
        events << ErRxParity;
    for (qint16 e : std::as_const(events))
        raise(e);
}

// The connection ended on its own. An empty text: the far end closed it.
void NetworkSerialPort::lose(const QString &text)
{
    if (!m_link || m_lossPending)
        return;
    m_pace.stop();
    takeArrivals(); // what came before the loss is still the owner's
    if (!m_link)
        return;
    m_lossInUse = text.isEmpty() && refusedAsInUse(m_firstBytes);
    m_silentHangUp = m_opening == Opening::Settling && text.isEmpty() && m_firstBytes.isEmpty();
    if (m_lossInUse) {
        m_lossText = inUseText();
        m_inbox.clear(); // ser2net's refusal is not the device's data
        m_held.clear();
    } else {
        m_lossText = QStringLiteral("%1: %2").arg(
            m_peer, text.isEmpty() ? QStringLiteral("connection closed by the far end") : text);
    }
    m_lossPending = true;
    m_out.clear();
    dispose();
    if (m_opening != Opening::No) { // an open under way fails with it
        attemptFailed(
            SerialError(m_lossText, m_lossInUse ? SerialError::Kind::InUse : SerialError::Kind::Failed));
        return;
    }
    // From the event loop, so that a handler with a message box never runs inside our own call; a call of
    // the owner's that meets the loss first tells it then.
    QMetaObject::invokeMethod(this, &NetworkSerialPort::tellLoss, Qt::QueuedConnection);
}

bool NetworkSerialPort::tellLoss()
{
    if (!std::exchange(m_lossPending, false))
        return false;
    m_inbox.clear();
    emit portLost(m_lossText);
    return true;
}
