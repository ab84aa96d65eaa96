#include "serial/qtserialport.h"

#include "ports/portholder.h"
#include "ports/portmap.h"
#include "serial/porterrors.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaMethod>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace {
constexpr int kLineWatchMs = 50;
constexpr char kEofChar = 0x1A;
constexpr int kCloseDrainMs = 100; // how long closing waits for output that does not move
constexpr int kCloseDrainLimitMs = 2000; // even a line that keeps moving closes within this
constexpr int kDriverPollMs = 5;
// QSerialPort holds at most this much between two deliveries (it stops reading the line when full), so a
// notification brings no more than one read of the line discipline would.
constexpr qint64 kReadChunk = 4096;

QString notOpen()
{
    return QStringLiteral("Operation valid only when the port is open");
}
QString badValue()
{
    return QStringLiteral("Invalid property value");
}
SerialError::Kind kindOf(QSerialPort::SerialPortError error)
{
    return error == QSerialPort::UnsupportedOperationError ? SerialError::Kind::Unsupported
                                                           : SerialError::Kind::Failed;
}
} // namespace

QtSerialPort::QtSerialPort(QObject *parent) : SerialPort(parent)
{
    m_port.setReadBufferSize(kReadChunk);
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialPort::onReadyRead);
    connect(&m_port, &QSerialPort::bytesWritten, this, &QtSerialPort::onBytesWritten);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
    m_delivery.setSingleShot(true);
    m_delivery.setInterval(0);
    connect(&m_delivery, &QTimer::timeout, this, &QtSerialPort::deliverArrivals);
    m_lineWatch.setInterval(kLineWatchMs);
    connect(&m_lineWatch, &QTimer::timeout, this, &QtSerialPort::pollLines);
    m_pace.setSingleShot(true);
    m_pace.setTimerType(Qt::PreciseTimer);
    connect(&m_pace, &QTimer::timeout, this, [this] { pauseReceipts(false); });
}

QtSerialPort::~QtSerialPort()
{
    if (m_port.isOpen())
        drainBeforeClose();
    closeDevice();
}

void QtSerialPort::fail() const
{
    throw SerialError(m_port.errorString());
}

void QtSerialPort::requireOpen() const
{
    if (!m_port.isOpen())
        throw SerialError(notOpen());
}

void QtSerialPort::requireClosed() const
{
    if (m_port.isOpen())
        throw SerialError(QStringLiteral("Operation valid only when the port is closed"));
}

void QtSerialPort::setCommPort(qint16 port)
{
    requireClosed();
    if (port < 1)
        throw SerialError(QStringLiteral("Invalid port number"));
    m_commPort = port;
}

void QtSerialPort::setSettings(const QString &settings)
{
    const PortSettings parsed = PortSettings::parse(settings);
    const PortSettings old = m_settings;
    m_settings = parsed;
    if (m_port.isOpen()) {
        try {
            applySettings();
        } catch (const SerialError &) {
            m_settings = old;
            applySettings();
            throw;
        }
    }
}

void QtSerialPort::applySettings()
{
    static const QHash<char, QSerialPort::Parity> parities = {
        { 'n', QSerialPort::NoParity },   { 'e', QSerialPort::EvenParity },  { 'o', QSerialPort::OddParity },
        { 'm', QSerialPort::MarkParity }, { 's', QSerialPort::SpaceParity },
    };
    const auto stop = m_settings.stopTenths == 10 ? QSerialPort::OneStop
        : m_settings.stopTenths == 15             ? QSerialPort::OneAndHalfStop
                                                  : QSerialPort::TwoStop;
    if (m_settings.dataBits < 5)
        throw SerialError(QStringLiteral("Unsupported data bits: %1").arg(m_settings.dataBits));
    if (!m_port.setBaudRate(m_settings.speed))
        throw porterrors::refusedSpeed(m_settings.speed, m_port.errorString());
    if (!m_port.setParity(parities.value(m_settings.parity))
        || !m_port.setDataBits(static_cast<QSerialPort::DataBits>(m_settings.dataBits))
        || !m_port.setStopBits(stop))
        fail();
    applyErrorMarking();
}

// With a parity to check and a ParityReplace character, the line discipline marks each byte received in
// error ("\377\0" before it, a real \377 doubled) and the marks become the replacement as bytes arrive.
// QSerialPort itself leaves parity unchecked on input; a line without parity has nothing to replace.
void QtSerialPort::applyErrorMarking()
{
    const bool mark = m_settings.parity != 'n' && !m_parityReplace.isEmpty();
    m_marks.setReplacement(m_parityReplace.toLatin1());
    if (!m_port.isOpen())
        return;
    // Set each time: QSerialPort clears both flags whenever it sets the parity.
    termios t {};
    if (::tcgetattr(m_port.handle(), &t) != 0)
        throw SerialError(QString::fromLocal8Bit(std::strerror(errno)));
    if (mark) {
        t.c_iflag |= INPCK | PARMRK;
        t.c_iflag &= ~(IGNPAR | ISTRIP);
    } else {
        t.c_iflag &= ~(INPCK | PARMRK);
    }
    if (::tcsetattr(m_port.handle(), TCSANOW, &t) != 0)
        throw SerialError(QString::fromLocal8Bit(std::strerror(errno)));
    if (std::exchange(m_marking, mark) != mark)
        m_marks.reset();
}

void QtSerialPort::setParityReplace(const QString &c)
{
    m_parityReplace = c.left(1);
    applyErrorMarking();
}

void QtSerialPort::applyHandshaking()
{
    // Qt offers one flow control at a time: Xon/RTS runs as RTS.
    const auto flow = m_handshaking == 0 ? QSerialPort::NoFlowControl
        : m_handshaking == 1             ? QSerialPort::SoftwareControl
                                         : QSerialPort::HardwareControl;
    if (!m_port.setFlowControl(flow))
        fail();
}

void QtSerialPort::setPortOpen(bool open)
{
    if (!open) {
        if (m_port.isOpen())
            drainBeforeClose();
        closeDevice();
        m_inbox.clear();
        m_eofSeen = m_overflowSeen = false;
        return;
    }
    if (m_port.isOpen())
        throw SerialError(QStringLiteral("Port already open"));
    const QString device = portmap::deviceFor(m_commPort);
    // Another program's lock is honoured before the device is touched: opening it would already change
    // the line's settings under that program.
    if (const auto holder = portholder::lockHolderOf(device))
        throw porterrors::heldBy(m_commPort, holder);
    const int lock = lockDevice(device);
    m_port.setPortName(device);
    if (!m_port.open(QIODevice::ReadWrite)) {
        if (lock >= 0)
            ::close(lock);
        const QSerialPort::SerialPortError error = m_port.error();
        const QString text = m_port.errorString();
        const auto holder
            = error == QSerialPort::PermissionError ? portholder::holderOf(device) : std::nullopt;
        const SerialError refused = porterrors::refusedOpen(error, text, holder.has_value());
        if (refused.inUse())
            throw porterrors::heldBy(m_commPort, holder);
        if (error == QSerialPort::PermissionError && porterrors::deniedText(text))
            throw porterrors::notAllowed(m_commPort, device, text);
        throw refused;
    }
    m_device = device;
    m_deviceLock = lock;
    m_marking = false;
    try {
        applySettings();
        applyHandshaking();
    } catch (const SerialError &) {
        closeDevice();
        throw;
    }
    m_port.setDataTerminalReady(m_dtr); // a line without modem signals (a pseudo-terminal) refuses it
    m_recheckQueued = false;
    m_lossPending = false; // a notice about the last session is no news now
    m_port.clearError();
    m_port.clear(QSerialPort::Input);
    m_inbox.clear();
    m_inbox.setCapacity(InBufferSize());
    m_marks.reset();
    m_eofSeen = m_overflowSeen = false;
    m_countersKnown = false;
    watchLines();
}

// The device held with flock as well as by QSerialPort's lock file: picocom and its kind look only at
// the flock, minicom and QSerialPort only at the lock file. A descriptor of its own holds it, taken before
// QSerialPort opens the device (and so before the line is set up). -1 when the device cannot be opened
// here: QSerialPort's own open then says why.
int QtSerialPort::lockDevice(const QString &device) const
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw porterrors::heldBy(m_commPort, portholder::lockHolderOf(device));
    }
    return fd;
}

// What was queued goes to the line before it closes, as long as the line takes it: QSerialPort's buffer
// gets one short wait, the driver's queue as long as it keeps shrinking (within a limit).
void QtSerialPort::drainBeforeClose()
{
    if (m_port.bytesToWrite() > 0)
        m_port.waitForBytesWritten(kCloseDrainMs);
    if (!m_port.isOpen())
        return; // lost meanwhile
    qint64 queued = driverQueue();
    QDeadlineTimer stall(kCloseDrainMs);
    const QDeadlineTimer limit(kCloseDrainLimitMs);
    while (m_port.bytesToWrite() == 0 && queued > 0 && !stall.hasExpired() && !limit.hasExpired()) {
        QThread::msleep(kDriverPollMs);
        const qint64 now = driverQueue();
        if (now < queued)
            stall.setRemainingTime(kCloseDrainMs);
        queued = now;
    }
}

// What the line still holds back (flow control, a device that stopped reading) is discarded first, or the
// kernel's own closing wait would hold the program for up to 30 s.
void QtSerialPort::closeDevice()
{
    m_lineWatch.stop();
    // The flock goes with the device, however it closed.
    const auto unlock = qScopeGuard([this] {
        if (!m_port.isOpen() && m_deviceLock >= 0)
            ::close(std::exchange(m_deviceLock, -1));
    });
    if (!m_port.isOpen())
        return;
    if (m_port.bytesToWrite() > 0 || driverQueue() > 0)
        m_port.clear(QSerialPort::Output);
    if (!m_port.isOpen())
        return; // discarding failed on a line that has gone: the loss closed it
    m_port.close();
    m_device.clear();
}

void QtSerialPort::Output(const QByteArray &data)
{
    // A loss not yet told is told now, once, instead of failing this call with "not open" first.
    if (tellLoss())
        return;
    requireOpen();
    if (m_port.write(data) != data.size())
        fail();
    // To the line at once, as far as it takes the bytes now; the rest goes as the line drains.
    m_port.waitForBytesWritten(0);
    tellLoss(); // the line went away while taking these bytes
}

QByteArray QtSerialPort::Input()
{
    // What came before a loss is still handed over until the loss has been told.
    if (!m_lossPending)
        requireOpen();
    absorb();
    QByteArray data = m_inbox.take(m_inputLen);
    // What InputLen left behind is reported again; no new arrival may be needed to see it.
    if (!m_recheckQueued && m_rThreshold >= 1 && m_inbox.size() >= m_rThreshold) {
        m_recheckQueued = true;
        QMetaObject::invokeMethod(this, &QtSerialPort::recheckReceive, Qt::QueuedConnection);
    }
    return data;
}

void QtSerialPort::recheckReceive()
{
    m_recheckQueued = false;
    if (m_port.isOpen() && m_rThreshold >= 1 && m_inbox.size() >= m_rThreshold)
        raise(EvReceive);
}

// Bytes the driver holds but the line has not yet taken.
qint64 QtSerialPort::driverQueue() const
{
#ifdef Q_OS_LINUX
    int queued = 0;
    if (::ioctl(m_port.handle(), TIOCOUTQ, &queued) == 0 && queued > 0)
        return queued;
#endif
    return 0;
}

qint16 QtSerialPort::OutBufferCount() const
{
    requireOpen();
    return static_cast<qint16>(qMin<qint64>(m_port.bytesToWrite() + driverQueue(), 32767));
}

void QtSerialPort::setInBufferSize(qint16 size)
{
    requireClosed();
    SerialPort::setInBufferSize(size);
}

void QtSerialPort::setOutBufferSize(qint16 size)
{
    requireClosed();
    if (size < 1)
        throw SerialError(badValue());
    m_outBufferSize = size;
}

void QtSerialPort::setHandshaking(qint32 mode)
{
    if (mode < 0 || mode > 3)
        throw SerialError(badValue());
    const qint32 old = m_handshaking;
    m_handshaking = mode;
    if (m_port.isOpen()) {
        try {
            applyHandshaking();
        } catch (const SerialError &) {
            m_handshaking = old;
            throw;
        }
    }
}

void QtSerialPort::setInputLen(qint16 n)
{
    if (n < 0)
        throw SerialError(badValue());
    m_inputLen = n;
}

void QtSerialPort::setRThreshold(qint16 n)
{
    if (n < 0)
        throw SerialError(badValue());
    m_rThreshold = n;
}

void QtSerialPort::setSThreshold(qint16 n)
{
    if (n < 0)
        throw SerialError(badValue());
    m_sThreshold = n;
}

void QtSerialPort::discardOutput()
{
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Output);
}

void QtSerialPort::setBreak(bool on)
{
    requireOpen();
    if (!m_port.setBreakEnabled(on))
        fail();
}

void QtSerialPort::setDTREnable(bool on)
{
    if (m_port.isOpen() && !m_port.setDataTerminalReady(on))
        throw SerialError(m_port.errorString(), kindOf(m_port.error()));
    m_dtr = on;
}

QSerialPort::PinoutSignals QtSerialPort::pins() const
{
    requireOpen();
    m_port.clearError();
    const auto p = m_port.pinoutSignals();
    if (m_port.error() != QSerialPort::NoError)
        throw SerialError(m_port.errorString(), kindOf(m_port.error()));
    return p;
}

bool QtSerialPort::CDHolding() const
{
    return pins() & QSerialPort::DataCarrierDetectSignal;
}
bool QtSerialPort::CTSHolding() const
{
    return pins() & QSerialPort::ClearToSendSignal;
}
bool QtSerialPort::DSRHolding() const
{
    return pins() & QSerialPort::DataSetReadySignal;
}

void QtSerialPort::onReadyRead()
{
    emit dataArrived();
    queueDelivery();
}

// What QSerialPort has read goes into the bounded inbox; only the new bytes are looked at.
void QtSerialPort::absorb()
{
    if (!m_port.isOpen() || m_port.bytesAvailable() == 0)
        return;
    const QByteArray raw = m_port.readAll(); // and QSerialPort reads the line again
    const QByteArray bytes = m_marking ? m_marks.feed(raw) : raw;
    const Inbox::Added added = m_inbox.append(bytes.constData(), bytes.size());
    m_arrivedSincePace += added.kept;
    if (std::memchr(bytes.constData(), kEofChar, added.kept))
        m_eofSeen = true;
    if (added.overflowBegan)
        m_overflowSeen = true;
}

void QtSerialPort::queueDelivery()
{
    if (!m_delivery.isActive())
        m_delivery.start();
}

void QtSerialPort::deliverArrivals()
{
    absorb();
    if (std::exchange(m_eofSeen, false))
        raise(EvEOF);
    if (m_rThreshold >= 1 && m_inbox.size() >= m_rThreshold && (m_port.isOpen() || m_lossPending))
        raise(EvReceive);
    if (std::exchange(m_overflowSeen, false))
        raise(ErRxOver);
    if (m_pacingMs > 0 && m_port.isOpen() && !m_pace.isActive()) {
        // The pause lasts while about kPacedBytes come at the rate seen since the last receipt, within the
        // pacing: a pseudo-terminal holds only a few KB before its writer has to wait.
        const qint64 since = m_sinceReceipt.isValid() ? m_sinceReceipt.elapsed() : m_pacingMs;
        m_sinceReceipt.start();
        const qint64 arrived = std::exchange(m_arrivedSincePace, 0);
        const qint64 pause = arrived > 0 ? kPacedBytes * since / arrived : m_pacingMs;
        pauseReceipts(true);
        m_pace.start(static_cast<int>(qBound<qint64>(1, pause, qint64(m_pacingMs))));
    }
}

// QSerialPort reads the device whenever its read notifier (a child of it) fires, and offers no other way
// to leave data in the driver for a while; it enables the notifier again itself when it is read from.
// That notifier is Qt's private business: a Qt that keeps it elsewhere leaves receipts unpaced (said once
// here), and the test of canPaceReceipts() fails.
void QtSerialPort::pauseReceipts(bool paused)
{
    QSocketNotifier *notifier = readNotifier();
    if (notifier) {
        notifier->setEnabled(!paused && m_port.isOpen());
        return;
    }
    static bool told = false;
    if (paused && m_port.isOpen() && !std::exchange(told, true))
        qWarning("kelvarn: receipts cannot be paced: QSerialPort %s keeps no read notifier of its own",
                 qVersion());
}

QSocketNotifier *QtSerialPort::readNotifier() const
{
    const auto notifiers = m_port.findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly);
    for (QSocketNotifier *n : notifiers)
        if (n->type() == QSocketNotifier::Read && n->socket() == m_port.handle())
            return n;
    return nullptr;
}

bool QtSerialPort::canPaceReceipts() const
{
    return m_port.isOpen() && readNotifier() != nullptr;
}

void QtSerialPort::onBytesWritten()
{
    emit outputProgress();
    if (m_sThreshold >= 1 && m_port.bytesToWrite() <= m_sThreshold)
        raise(EvSend);
}

void QtSerialPort::onError(QSerialPort::SerialPortError error)
{
    // A line that was ready a moment ago may refuse a write for now (EAGAIN: a readiness the event loop saw
    // before other output filled the line). Nothing is lost: QSerialPort keeps the bytes and writes them
    // when the line is ready again. A hung-up line's read sets no errno, so an EAGAIN left over from before
    // can come with a real loss: the line's own state decides.
    if ((error == QSerialPort::WriteError || error == QSerialPort::ResourceError)
        && m_port.errorString() == qt_error_string(EAGAIN) && !deviceGone()) {
        m_port.clearError();
        return;
    }
    // A device that went away reports read errors without end: close at the first, and tell the owner.
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError
        || error == QSerialPort::WriteError)
        lose();
}

void QtSerialPort::lose()
{
    if (!m_port.isOpen() || m_lossPending)
        return; // closed already, or being closed by this loss (discarding the output can fail again)
    // A device that went away leaves whatever errno the last call had (a read of a hung-up line returns
    // nothing and sets none): say what happened instead.
    m_lossText = deviceGone() ? porterrors::gone() : m_port.errorString();
    m_lossPending = true;
    absorb(); // what came before the loss is still the owner's
    closeDevice();
    // From the event loop, so that a handler with a message box never runs inside QSerialPort's own call;
    // a call of the owner's that meets the loss first tells it then.
    QMetaObject::invokeMethod(this, &QtSerialPort::tellLoss, Qt::QueuedConnection);
}

bool QtSerialPort::deviceGone() const
{
    pollfd line { m_port.handle(), POLLIN, 0 };
    if (::poll(&line, 1, 0) == 1 && (line.revents & POLLHUP))
        return true; // hung up: an unplugged adapter, a pseudo-terminal whose far end closed
    return !QFileInfo::exists(m_device);
}

// Tells the owner of a loss not yet told; true when there was one.
bool QtSerialPort::tellLoss()
{
    if (!std::exchange(m_lossPending, false))
        return false;
    m_inbox.clear();
    emit portLost(m_lossText);
    return true;
}

void QtSerialPort::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&SerialPort::OnComm))
        watchLines();
}

// The modem lines and the driver's error counters are polled only while someone listens for OnComm.
void QtSerialPort::watchLines()
{
    if (!m_port.isOpen() || !isSignalConnected(QMetaMethod::fromSignal(&SerialPort::OnComm)))
        return;
    m_lastPins = m_port.pinoutSignals();
    m_port.clearError();
    m_lineWatch.start();
}

void QtSerialPort::pollLines()
{
    if (!m_port.isOpen()) {
        m_lineWatch.stop();
        return;
    }
    // Every change is noted before any is raised: a handler that opens a box (and so runs events, and
    // this poll again) must find nothing new for the same change.
    QList<qint16> events;
    bool anyWatch = false;
    const auto now = m_port.pinoutSignals();
    if (m_port.error() == QSerialPort::NoError) {
        anyWatch = true;
        const auto changed = now ^ m_lastPins;
        m_lastPins = now;
        if (changed & QSerialPort::ClearToSendSignal)
            events << EvCTS;
        if (changed & QSerialPort::DataSetReadySignal)
            events << EvDSR;
        if (changed & QSerialPort::DataCarrierDetectSignal)
            events << EvCD;
        if ((changed & QSerialPort::RingIndicatorSignal) && !(now & QSerialPort::RingIndicatorSignal))
            events << EvRing;
    } else {
        m_port.clearError();
    }
#ifdef Q_OS_LINUX
    serial_icounter_struct c {};
    if (::ioctl(m_port.handle(), TIOCGICOUNT, &c) == 0) {
        anyWatch = true;
        const Counters counts { c.frame, c.overrun, c.parity, c.brk, c.buf_overrun };
        if (m_countersKnown) {
            if (counts.brk != m_lastCounters.brk)
                events << ErBreak;
            if (counts.frame != m_lastCounters.frame)
                events << ErFrame;
            if (counts.overrun != m_lastCounters.overrun)
                events << ErOverrun;
            if (counts.bufOverrun != m_lastCounters.bufOverrun)
                events << ErRxOver;
            if (counts.parity != m_lastCounters.parity)
                events << ErRxParity;
        }
        m_lastCounters = counts;
        m_countersKnown = true;
    }
#endif
    if (!anyWatch)
        m_lineWatch.stop(); // a line without modem signals or counters (a pseudo-terminal)
    for (qint16 e : std::as_const(events))
        raise(e);
}
