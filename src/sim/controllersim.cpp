/*
 * Simulates a controller on a pseudo-terminal. open() creates the master and slave ends, makes the
 * slave raw and links it under a COMn name in a folder, so a port can open it as a device.
 * onReadable splits what the port writes into commands at CR; handle() records each, emits
 * commandReceived and writes the answer from answerFor, optionally after delayMs. A responder set
 * by setResponder answers first; otherwise the built-in AT and sensor answers apply, shaped by
 * SimOptions. lineSettings reads back the framing the port set on the slave.
 */
#include "controllersim.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace {
const QByteArray kOk = "\r\nOK\r\n";
const QByteArray kSorry = "\nSORRY\r\n";
// How long the line must stay quiet before a trailing ATH without CR is taken as a command.
constexpr int kBareCommandMs = 100;

// Reads errno when called, so it must come straight after the failing call.
std::runtime_error systemError(const char *what)
{
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}
} // namespace

ControllerSim::ControllerSim(SimOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
}

ControllerSim::~ControllerSim()
{
    // Each part is undone only if it was made: the link when it has a name, each descriptor when
    // it is not negative.
    if (!m_link.isEmpty())
        QFile::remove(m_link);
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

void ControllerSim::open(const QString &folder, int comPort)
{
    // A non-blocking master lets the read and write loops stop at EAGAIN instead of blocking the
    // event loop.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0)
        throw systemError("posix_openpt");
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        throw systemError("grantpt");
    m_device = QString::fromLocal8Bit(::ptsname(m_master));
    // The slave stays open here, which gives lineSettings a descriptor to read the framing
    // through.
    m_slave = ::open(m_device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_slave < 0)
        throw systemError("open slave");
    // Raw from the start: a port that restores the line's settings on close must not leave echo on.
    termios t {};
    ::tcgetattr(m_slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m_slave, TCSANOW, &t);

    QDir().mkpath(folder);
    m_link = QDir(folder).filePath(QStringLiteral("COM%1").arg(comPort));
    // A stale entry of the same name is removed first, since QFile::link fails when the name
    // already exists.
    QFile::remove(m_link);
    if (!QFile::link(m_device, m_link))
        throw std::runtime_error("cannot link " + m_link.toStdString());

    // The write notifier starts off and is enabled only while m_out holds bytes the master could
    // not take, so it does not fire on a descriptor that is always writable.
    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &ControllerSim::onReadable);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &ControllerSim::onWritable);
}

void ControllerSim::setResponder(std::function<std::optional<QByteArray>(const QByteArray &)> responder)
{
    m_responder = std::move(responder);
}

void ControllerSim::onReadable()
{
    char buf[4096];
    // Drains all that is readable; n <= 0 is no more data (EAGAIN on the non-blocking master) or
    // an error.
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        m_in.append(buf, n);
    }
    qsizetype cr;
    // Each CR ends one command and the LFs in it are dropped: for "AT" CR LF the command is AT,
    // and the leftover LF is stripped from the next command; an unterminated tail stays in m_in.
    while ((cr = m_in.indexOf('\r')) >= 0) {
        QByteArray command = m_in.left(cr);
        m_in.remove(0, cr + 1);
        command.replace('\n', QByteArray());
        handle(command);
    }
    // A terminal's Hang Up sends "ATH" with no CR after it: taken as a command once the line stays quiet.
    if (m_in.trimmed().toUpper().endsWith("ATH"))
        QTimer::singleShot(kBareCommandMs, this, [this, pending = m_in] {
            if (m_in == pending) {
                m_in.clear();
                handle(pending.trimmed());
            }
        });
}

void ControllerSim::write(const QByteArray &bytes)
{
    // Appends behind any bytes still waiting, so answers keep their order, then tries to write at
    // once.
    m_out += bytes;
    onWritable();
}

void ControllerSim::onWritable()
{
    while (!m_out.isEmpty()) {
        // A short write leaves the rest in m_out; n <= 0 (the master cannot take more) stops the
        // loop, and the notifier resumes it.
        const ssize_t n = ::write(m_master, m_out.constData(), m_out.size());
        if (n <= 0)
            break;
        m_out.remove(0, n);
    }
    m_writeNotifier->setEnabled(!m_out.isEmpty());
}

void ControllerSim::handle(const QByteArray &command)
{
    // Recorded and announced before answering, including commands that get no answer.
    m_received.append(command);
    emit commandReceived(command);
    const QByteArray answer = answerFor(command);
    // An empty answer, from the silent option or from an empty scripted one, writes nothing.
    if (answer.isEmpty())
        return;
    if (m_options.delayMs > 0)
        QTimer::singleShot(m_options.delayMs, this, [this, answer] { write(answer); });
    else
        write(answer);
}

QByteArray ControllerSim::answerFor(const QByteArray &command)
{
    // A responder returning nullopt falls back to the built-in answers; any value it returns, even
    // an empty one, is used instead of them and of the silent option.
    if (m_responder) {
        if (auto scripted = m_responder(command))
            return *scripted;
    }
    if (m_options.silent)
        return {};
    QByteArray body;
    const QByteArray upper = command.toUpper();
    if (upper == "AT" || upper == "ATH") // ATH: a modem hanging up
        body = kOk;
    else if (upper == "ATI1")
        body = "\r\n" + m_options.modemName + "\r\n" + kOk;
    else if (upper == "ATS104?")
        body = "\r\n" + m_options.nid + "\r\n" + kOk;
    else if (upper.startsWith("AT#I"))
        body = sensorAnswer(command);
    else if (upper.startsWith("ATDT"))
        body = "\r\nCONNECT\r\n"; // a modem's answer to a dial
    else
        body = "\r\nERROR\r\n";
    // With echo on, the command and its CR come first: AT gives AT CR, then CR LF OK CR LF. noCrLf
    // strips every CR and LF from echo and body alike.
    QByteArray answer = (m_options.echo ? command + '\r' : QByteArray()) + body;
    if (m_options.noCrLf) {
        answer.replace('\r', QByteArray());
        answer.replace('\n', QByteArray());
    }
    return answer;
}

// Sensor answers follow the echo's CR with LF, then the value line and "OK".
QByteArray ControllerSim::sensorAnswer(const QByteArray &command)
{
    bool ok = false;
    // The unit is the three characters after AT#I: AT#I012A0? asks unit 12 for A0?. A non-numeric
    // or unknown unit gets SORRY.
    const int unit = command.mid(4, 3).toInt(&ok);
    if (!ok || !m_options.sensors.contains(unit))
        return kSorry;
    // The first sorryBeforeSuccess requests to known units get SORRY; the count runs across all
    // units.
    if (m_sorries < m_options.sorryBeforeSuccess) {
        ++m_sorries;
        return kSorry;
    }
    SimSensor &s = m_options.sensors[unit];
    const QByteArray request = command.mid(7);
    if (request == "D0?")
        return "\n" + s.battery + "\r\nOK\r\n";
    if (request == "A0?") {
        if (m_options.driftCounts > 0) {
            // The step is uniform from -driftCounts to +driftCounts: with driftCounts 3,
            // bounded(7) gives 0 to 6, minus 3. The clamped value is stored, so the drift builds
            // up across reads.
            const int step
                = static_cast<int>(QRandomGenerator::global()->bounded(2 * m_options.driftCounts + 1))
                - m_options.driftCounts;
            s.raw = QByteArray::number(std::clamp(s.raw.toInt() + step, 0, 4095));
        }
        return "\n" + s.raw + "\r\nOK\r\n";
    }
    if (request == "D1=1" || request == "D1=0") {
        // Only D1=1 and D1=0 set the locator; any other request gets ERROR.
        s.locator = request.endsWith('1');
        return "\nOK\r\n";
    }
    return "\nERROR\r\n";
}

QString ControllerSim::lineSettings() const
{
    termios t {};
    // Empty text when the slave is not open or its attributes cannot be read.
    if (m_slave < 0 || ::tcgetattr(m_slave, &t) != 0)
        return QString();
    static const QList<QPair<speed_t, int>> speeds = {
        { B300, 300 },     { B1200, 1200 },   { B2400, 2400 },   { B4800, 4800 },     { B9600, 9600 },
        { B19200, 19200 }, { B38400, 38400 }, { B57600, 57600 }, { B115200, 115200 }, { B230400, 230400 },
    };
    const speed_t code = ::cfgetospeed(&t);
    // A speed missing from the table is reported as 0.
    int speed = 0;
    for (const auto &[c, s] : speeds)
        if (c == code)
            speed = s;
    // Mark and space parity use CMSPAR, with PARODD choosing mark; without CMSPAR, PARODD means
    // odd.
    const char parity = !(t.c_cflag & PARENB) ? 'n'
        : (t.c_cflag & CMSPAR)                ? ((t.c_cflag & PARODD) ? 'm' : 's')
        : (t.c_cflag & PARODD)                ? 'o'
                                              : 'e';
    const tcflag_t size = t.c_cflag & CSIZE;
    const int bits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    QString text = QStringLiteral("%1,%2,%3,%4")
                       .arg(speed)
                       .arg(QLatin1Char(parity))
                       .arg(bits)
                       .arg((t.c_cflag & CSTOPB) ? 2 : 1);
    // RTS/CTS wins over XON when both are set; with neither, nothing is added, so 9600 baud, no
    // parity, 8 bits, one stop reads 9600,n,8,1.
    if (t.c_cflag & CRTSCTS)
        text += QStringLiteral(",r");
    else if (t.c_iflag & IXON)
        text += QStringLiteral(",x");
    return text;
}
