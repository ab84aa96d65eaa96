#include "qtserialport.h"

#include "portmap.h"

#include <QFile>
#include <QMetaMethod>
#include <QSocketNotifier>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace {
constexpr int kLineWatchMs = 50;
constexpr char kEofChar = 0x1A;
constexpr int kCloseDrainMs = 100;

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
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialPort::onReadyRead);
    connect(&m_port, &QSerialPort::bytesWritten, this, &QtSerialPort::onBytesWritten);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
    m_lineWatch.setInterval(kLineWatchMs);
    connect(&m_lineWatch, &QTimer::timeout, this, &QtSerialPort::pollLines);
    m_pace.setSingleShot(true);
    m_pace.setTimerType(Qt::PreciseTimer);
    connect(&m_pace, &QTimer::timeout, this, [this] { pauseReceipts(false); });
}

QtSerialPort::~QtSerialPort()
{
    m_port.close();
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
    if (!m_port.setBaudRate(m_settings.speed) || !m_port.setParity(parities.value(m_settings.parity))
        || !m_port.setDataBits(static_cast<QSerialPort::DataBits>(m_settings.dataBits))
        || !m_port.setStopBits(stop))
        fail();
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
        m_lineWatch.stop();
        // What was queued goes to the line before it closes, unless the line holds it back.
        if (m_port.isOpen() && m_port.bytesToWrite() > 0)
            m_port.waitForBytesWritten(kCloseDrainMs);
        m_port.close();
        return;
    }
    if (m_port.isOpen())
        throw SerialError(QStringLiteral("Port already open"));
    const QString device = portmap::deviceFor(m_commPort);
    m_port.setPortName(device);
    if (!m_port.open(QIODevice::ReadWrite)) {
        // Refused although the device's permissions let us in: another program holds it (its lock file, or
        // its exclusive open).
        const bool heldElsewhere = m_port.error() == QSerialPort::PermissionError
            && ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0;
        throw SerialError(m_port.errorString(), heldElsewhere ? SerialError::Kind::InUse : SerialError::Kind::Failed);
    }
    try {
        applySettings();
        applyHandshaking();
    } catch (const SerialError &) {
        m_port.close();
        throw;
    }
    m_port.setDataTerminalReady(m_dtr); // a line without modem signals (a pseudo-terminal) refuses it
    m_recheckQueued = false;
    m_port.clearError();
    m_port.clear(QSerialPort::Input);
    m_scanned = 0;
    m_countersKnown = false;
    watchLines();
}

void QtSerialPort::Output(const QByteArray &data)
{
    requireOpen();
    if (m_port.write(data) != data.size())
        fail();
    // To the line at once, as far as it takes the bytes now; the rest goes as the line drains.
    m_port.waitForBytesWritten(0);
}

QByteArray QtSerialPort::Input()
{
    requireOpen();
    QByteArray data = m_inputLen > 0 ? m_port.read(m_inputLen) : m_port.readAll();
    m_scanned = qMax<qint64>(0, m_scanned - data.size());
    // What InputLen left behind is reported again; no new arrival may be needed to see it.
    if (!m_recheckQueued && m_rThreshold >= 1 && m_port.bytesAvailable() >= m_rThreshold) {
        m_recheckQueued = true;
        QMetaObject::invokeMethod(this, &QtSerialPort::recheckReceive, Qt::QueuedConnection);
    }
    return data;
}

void QtSerialPort::recheckReceive()
{
    m_recheckQueued = false;
    if (m_port.isOpen() && m_rThreshold >= 1 && m_port.bytesAvailable() >= m_rThreshold)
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
    if (!m_port.isOpen())
        return;
    const qint64 available = m_port.bytesAvailable();
    if (available > m_scanned) {
        const QByteArray fresh = m_port.peek(available).mid(m_scanned);
        m_scanned = available;
        if (fresh.contains(kEofChar))
            raise(EvEOF);
    }
    const qint64 arrived = m_port.bytesAvailable();
    if (m_rThreshold >= 1 && arrived >= m_rThreshold)
        raise(EvReceive);
    if (m_pacingMs > 0 && m_port.isOpen() && !m_pace.isActive()) {
        // The pause lasts while about kPacedBytes come at the rate seen since the last receipt, within the
        // pacing: a pseudo-terminal holds only a few KB before its writer has to wait.
        const qint64 since = m_sinceReceipt.isValid() ? m_sinceReceipt.elapsed() : m_pacingMs;
        m_sinceReceipt.start();
        const qint64 pause = arrived > 0 ? kPacedBytes * since / arrived : m_pacingMs;
        pauseReceipts(true);
        m_pace.start(static_cast<int>(qBound<qint64>(1, pause, qint64(m_pacingMs))));
    }
}

// QSerialPort reads the device whenever its read notifier (a child of it) fires, and offers no other way
// to leave data in the driver for a while; it enables the notifier again itself when it is read from.
void QtSerialPort::pauseReceipts(bool paused)
{
    const auto notifiers = m_port.findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly);
    for (QSocketNotifier *n : notifiers) {
        if (n->type() == QSocketNotifier::Read)
            n->setEnabled(!paused && m_port.isOpen());
    }
}

void QtSerialPort::onBytesWritten()
{
    emit outputProgress();
    if (m_sThreshold >= 1 && m_port.bytesToWrite() <= m_sThreshold)
        raise(EvSend);
}

void QtSerialPort::onError(QSerialPort::SerialPortError error)
{
    // A device that went away reports read errors without end: close at the first, and tell the owner.
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError
        || error == QSerialPort::WriteError)
        lose();
}

void QtSerialPort::lose()
{
    if (!m_port.isOpen())
        return;
    const QString text = m_port.errorString();
    m_lineWatch.stop();
    m_port.close();
    // From the event loop, so that a handler with a message box never runs inside QSerialPort's own call.
    QMetaObject::invokeMethod(
        this, [this, text] { emit portLost(text); }, Qt::QueuedConnection);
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
