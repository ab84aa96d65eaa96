#include "terminalsession.h"

#include "commevents.h"
#include "common/codepage.h"
#include "common/failurenote.h"
#include "common/prompter.h"
#include "ports/portmap.h"
#include "ports/networkports.h"
#include "serial/comport.h"
#include "serial/serialport.h"
#include "logdialog.h"
#include "bufferedtextarea.h"
#include "showreceivedtext.h"
#include "terminalsettings.h"
#include "textarea.h"

#include <QFileInfo>
#include <cmath>

namespace {

constexpr qint16 kOutBufferSize = 4096;
const QString kDefaultNumber = QStringLiteral("5550123");

// A stored number as the port's integer, halves to the even neighbour; a text that is not a number, or
// one out of range, fails as a refused property value.
qint32 storedNumber(const QString &text, double lowest, double highest)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || v < lowest || v > highest)
        throw SerialError(QStringLiteral("Invalid property value"));
    return static_cast<qint32>(std::nearbyint(v));
}

// A stored settings text far longer than any the port takes is refused before anything else looks at it,
// with a text of reasonable length: quoted whole, a value of megabytes would take the error box half a
// minute to lay out.
const QString &checkedLength(const QString &settings)
{
    constexpr qsizetype kLongest = 64; // "115200,n,8,1.5" is 14
    constexpr qsizetype kQuoted = 24;
    if (settings.size() > kLongest)
        throw SerialError(QStringLiteral("Invalid port settings: \"%1...\" (%2 characters)")
                              .arg(settings.left(kQuoted))
                              .arg(settings.size()));
    return settings;
}

} // namespace

TerminalSession::TerminalSession(SerialPort *port, QObject *parent)
    : QObject(parent),
      m_port(port ? port : new ComPort),
      m_area(std::make_unique<StringTextArea>()),
      m_clock([] { return QDateTime::currentDateTime(); }),
      m_sender(*m_port),
      m_gate(*m_port, [this] { return m_clock(); }),
      m_connectClock([this] { return m_clock(); }, this),
      m_timer2(new QTimer(this))
{
    m_port->setObjectName(QStringLiteral("MSComm1"));
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    m_timer2->setInterval(2000);
    connect(&m_connectClock, &ConnectClock::text, this, &TerminalSession::connectTime);
    connect(m_timer2, &QTimer::timeout, this, [this] {
        emit statusText(QStringLiteral("Status: "));
        m_timer2->stop();
    });
    m_log.onCloseLog = [this] { closeLogFile(); };

    // What an operator expects of a terminal's port: every arrival reported (a flood's a few milliseconds'
    // worth at a time), data handed over as bytes,
    // and an output buffer that lets a text file go out at the speed of a fast line (a transmission waits
    // for it to drain after each chunk of its size).
    m_port->setRThreshold(1);
    m_port->setReceivePacing(BufferedTextArea::kReceiptMs);
    m_port->setInputLen(0);
    m_port->setOutBufferSize(kOutBufferSize);
    connect(m_port.get(), &SerialPort::OnComm, this, &TerminalSession::onComm);
    connect(m_port.get(), &SerialPort::portLost, this, &TerminalSession::portLost);
    connect(&m_devices, &PortWatcher::appeared, this, &TerminalSession::deviceAppeared);
    connect(&m_retry, &RetryPause::due, this, &TerminalSession::retryNetworkPort);
    // A device that went and came back within one look of the watcher never appears to have gone.
    connect(&m_devices, &PortWatcher::changed, this, [this] {
        if (m_awaited != 0 && m_devices.present(m_awaited))
            deviceAppeared(m_awaited);
    });

    connect(&m_sender, &FileSender::refused, this,
            [](const QString &text) { Prompter::tell(text, Prompter::Icon::Exclamation); });
    connect(&m_sender, &FileSender::finished, this, [this] {
        emit sendTextEnabled(true);
        emit transmissionChanged(false, QString());
    });
    connect(&m_gate, &CloseGate::passed, this, &TerminalSession::finishClose);
}

TerminalSession::~TerminalSession()
{
    closeQuietly(*m_port);
}

void TerminalSession::setTextArea(std::unique_ptr<TextArea> area)
{
    m_area = std::move(area);
}

void TerminalSession::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

void TerminalSession::load()
{
    loadOptions();
    FailureNote note;
    const QString settings = terminalsettings::read(terminalsettings::kSettings);
    if (!settings.isEmpty()) {
        note.attempt([&] { m_port->setSettings(checkedLength(settings)); });
        if (!note.check())
            return;
    }
    const QString commPort = terminalsettings::read(terminalsettings::kCommPort);
    if (!commPort.isEmpty())
        note.attempt(
            [&] { m_port->setCommPort(static_cast<qint16>(storedNumber(commPort, -32768, 32767))); });
    const QString handshaking = terminalsettings::read(terminalsettings::kHandshaking);
    if (!handshaking.isEmpty()) {
        note.attempt([&] { m_port->setHandshaking(storedNumber(handshaking, INT32_MIN, INT32_MAX)); });
        if (!note.check())
            return;
    }
    m_echo = terminalsettings::truth(terminalsettings::read(terminalsettings::kEcho)).value_or(m_echo);
}

// The terminal's own options beside the port's: read whatever becomes of the port's settings.
void TerminalSession::loadOptions()
{
    using namespace terminalsettings;
    m_reconnect = truth(read(kReconnect)).value_or(true);
    setDisplayOptions(truth(read(kTimestamps)).value_or(false), truth(read(kHex)).value_or(false));
}

PortState TerminalSession::portState() const
{
    PortState s;
    s.open = m_port->PortOpen();
    s.commPort = m_port->CommPort();
    if (s.open) {
        s.settings = m_port->Settings();
        s.device = portmap::describe(s.commPort).summary();
    }
    return s;
}

void TerminalSession::renderPort()
{
    emit portStateChanged(portState());
}

void TerminalSession::togglePort()
{
    stopAwaiting();
    FailureNote note;
    note.attempt([&] { m_port->setPortOpen(!m_port->PortOpen()); });
    note.check();
    renderPort();
    if (m_port->PortOpen())
        m_connectClock.start();
    else
        m_connectClock.stop();
}

bool TerminalSession::sendTyped(const QString &text)
{
    if (!m_port->PortOpen())
        return false;
    FailureNote note;
    note.attempt([&] { m_port->Output(codepage::encode(text)); });
    note.check();
    if (m_echo)
        return false;
    m_area->caretToEnd();
    return true;
}

void TerminalSession::setReconnect(bool on)
{
    m_reconnect = on;
    if (!on)
        stopAwaiting();
}

void TerminalSession::setDisplayOptions(bool timestamps, bool hex)
{
    m_timestamps = timestamps;
    m_hex = hex;
    m_display.setOptions({ timestamps, hex });
}

void TerminalSession::showStatus(const QString &text)
{
    emit statusText(QStringLiteral("Status: ") + text);
}

void TerminalSession::onComm()
{
    const qint16 code = m_port->CommEvent();
    // Each notification shows its own text only: a held text would come back with every receipt.
    QString eventMessage;
    QString errorMessage;
    switch (commevents::kindOf(code)) {
    case commevents::Kind::None:
        break;
    case commevents::Kind::Data: {
        QByteArray bytes;
        try {
            bytes = m_port->Input();
        } catch (const SerialError &e) {
            Prompter::tell(QString::fromUtf8(e.what()), Prompter::Icon::None);
        }
        m_display.show(*m_area, bytes, &m_log);
        break;
    }
    case commevents::Kind::Event:
        eventMessage = commevents::textOf(code);
        break;
    case commevents::Kind::Error:
        errorMessage = commevents::textOf(code);
        break;
    }

    if (!eventMessage.isEmpty()) {
        showStatus(eventMessage);
        m_timer2->start();
    } else if (!errorMessage.isEmpty()) {
        showStatus(errorMessage);
        emit lineError(errorMessage);
        const auto answer = Prompter::ask({ errorMessage, commevents::errorQuestionTitle(),
                                            Prompter::Icon::None, Prompter::Buttons::OkCancel, 0 });
        if (answer == Prompter::Answer::Cancel) {
            closeQuietly(*m_port);
            renderPort(); // the window shows the port it has
            m_connectClock.stop();
        }
        m_timer2->start();
    }
}

QString TerminalSession::reconnectStatus(const QString &what) const
{
    return what.arg(m_awaited);
}

void TerminalSession::portLost(const QString &text)
{
    // A transmission ends with the port; its clean-up gives Transmit Text File back, whatever the port's
    // state, once the window shows the closed port.
    const bool sending = m_sender.running();
    m_sender.cancel();
    m_connectClock.stop();
    if (m_reconnect && !m_ended && !m_gate.waiting()) {
        m_awaited = m_port->CommPort();
        m_timer2->stop(); // the wait stays in the Status panel until it ends
        showStatus(reconnectStatus(QStringLiteral("Waiting for COM%1 to return")));
        if (networkports::addressFor(m_awaited))
            m_retry.start();
    }
    Prompter::tell(text, Prompter::Icon::Exclamation);
    renderPort(); // the device may be back already
    if (sending)
        emit sendTextEnabled(true);
}

// The lost port's device is back: the same number, the same settings, a new connect time.
void TerminalSession::deviceAppeared(int comPort)
{
    if (comPort != m_awaited || m_port->PortOpen())
        return;
    try {
        m_port->setPortOpen(true);
    } catch (const SerialError &e) {
        // Not ready yet (udev still setting its permissions): its next appearance is tried again.
        showStatus(reconnectStatus(QStringLiteral("COM%1 returned but cannot be opened: "))
                   + QString::fromUtf8(e.what()));
        return;
    }
    reconnected();
}

// A network port's far end is tried again after each pause, the last failure in the Status panel.
void TerminalSession::retryNetworkPort()
{
    if (m_awaited == 0 || m_port->PortOpen())
        return;
    try {
        m_port->setPortOpen(true);
    } catch (const SerialError &e) {
        showStatus(reconnectStatus(QStringLiteral("Waiting for COM%1 to return: ")) + QString::fromUtf8(e.what()));
        m_retry.next();
        return;
    }
    reconnected();
}

void TerminalSession::reconnected()
{
    showStatus(reconnectStatus(QStringLiteral("Reconnected to COM%1")));
    m_awaited = 0;
    m_retry.stop();
    m_timer2->start();
    renderPort();
    m_connectClock.start();
}

void TerminalSession::stopAwaiting()
{
    if (m_awaited == 0)
        return;
    m_awaited = 0;
    m_retry.stop();
    emit statusText(QStringLiteral("Status: "));
}

bool TerminalSession::applyProperties(const Properties &p)
{
    FailureNote note;
    m_echo = p.echo;
    setReconnect(p.reconnect);
    setDisplayOptions(p.timestamps, p.hex);
    const qint16 old = m_port->CommPort();
    if (p.commPort != old) {
        // A transmission goes to the device it was started on, never on to the next one.
        m_sender.cancel();
        stopAwaiting();
        bool reopen = false;
        if (m_port->PortOpen()) {
            note.attempt([&] { m_port->setPortOpen(false); });
            reopen = true;
        }
        note.attempt([&] { m_port->setCommPort(p.commPort); });
        if (!note.failed() && reopen)
            note.attempt([&] { m_port->setPortOpen(true); });
        if (note.failed()) {
            try {
                m_port->setCommPort(old);
            } catch (const SerialError &) {
            }
        }
        if (reopen) {
            renderPort();
            if (m_port->PortOpen())
                m_connectClock.start();
            else
                m_connectClock.stop();
        }
        if (!note.check())
            return false;
    }

    note.attempt([&] { m_port->setSettings(p.settings); });
    if (!note.check())
        return false;
    note.attempt([&] { m_port->setHandshaking(p.handshaking); });
    if (!note.check())
        return false;

    using namespace terminalsettings;
    write(kSettings, m_port->Settings());
    write(kCommPort, QString::number(m_port->CommPort()));
    write(kHandshaking, QString::number(m_port->Handshaking()));
    write(kEcho, truthText(m_echo));
    write(kReconnect, truthText(m_reconnect));
    write(kTimestamps, truthText(m_timestamps));
    write(kHex, truthText(m_hex));
    if (m_port->PortOpen())
        renderPort(); // the Settings panel shows what was applied
    return true;
}

void TerminalSession::openLogFile()
{
    const Prompter::FileDialog dialog = logdialog::make(
        QStringLiteral("Open Communications Log File"), QStringLiteral("Log Files (*.LOG)|*.log|All Files (*.*)|*.*"));
    QString path;
    for (;;) {
        path = Prompter::current().openFile(dialog);
        if (path.isEmpty())
            return;
        if (!QFileInfo::exists(path))
            break;
        const auto answer
            = Prompter::ask({ QStringLiteral("Replace existing file - ") + path + QLatin1Char('?'), QString(),
                              Prompter::Icon::Question, Prompter::Buttons::YesNoCancel, 0 });
        if (answer == Prompter::Answer::Cancel)
            continue;
        if (answer == Prompter::Answer::Yes) {
            QFile file(path);
            if (!file.remove()) {
                Prompter::tell(file.errorString(), Prompter::Icon::Exclamation);
                return;
            }
        }
        break;
    }
    FailureNote note;
    if (!note.attempt([&] { m_log.open(path); })) {
        note.check();
        return;
    }
    emit logChanged(QFileInfo(path).fileName());
}

void TerminalSession::closeLogFile()
{
    m_log.close();
    emit logChanged(QString());
}

void TerminalSession::transmitTextFile()
{
    emit sendTextEnabled(false);
    const Prompter::FileDialog dialog = logdialog::make(
        QStringLiteral("Send Text File"), QStringLiteral("Text Files (*.TXT)|*.txt|All Files (*.*)|*.*"));
    QString path;
    for (;;) {
        path = Prompter::current().openFile(dialog);
        if (path.isEmpty()) {
            emit sendTextEnabled(true);
            return;
        }
        if (QFileInfo::exists(path))
            break;
        Prompter::tell(path + QStringLiteral(" not found!"), Prompter::Icon::Exclamation);
    }
    QString failure;
    if (!m_sender.start(path, &failure)) {
        Prompter::tell(failure, Prompter::Icon::Exclamation);
        emit sendTextEnabled(true);
        return;
    }
    emit transmissionChanged(true, path);
}

void TerminalSession::dial()
{
    const auto number = Prompter::current().input(QStringLiteral("Enter Phone Number:"),
                                                  QStringLiteral("Dial Number"), kDefaultNumber);
    if (!number || number->isEmpty())
        return;
    if (!m_port->PortOpen())
        togglePort();
    if (!m_port->PortOpen())
        return;
    emit hangUpEnabled(true);
    FailureNote note; // Dial reports nothing of its own
    note.attempt(
        [&] { m_port->Output(codepage::encode(QStringLiteral("ATDT") + *number + QStringLiteral("\r\n"))); });
    m_connectClock.start();
}

void TerminalSession::hangUp()
{
    stopAwaiting();
    FailureNote note;
    note.attempt([&] { m_port->Output("ATH"); });
    // Pulse DTR and leave it as it was. A line with no DTR at all (a pseudo-terminal) has nothing to pulse:
    // that is no failure of the hang-up.
    const bool dtr = m_port->DTREnable();
    for (bool level : { true, false, dtr }) {
        try {
            m_port->setDTREnable(level);
        } catch (const SerialError &e) {
            if (e.unsupported())
                break;
            note.remember(QString::fromUtf8(e.what()));
        }
    }
    emit hangUpEnabled(false);
    if (m_port->PortOpen())
        note.attempt([&] { m_port->setPortOpen(false); });
    note.check();
    emit portStateChanged(PortState::closed());
    m_connectClock.stop();
    emit statusText(QStringLiteral("Status: "));
}

void TerminalSession::close()
{
    if (!m_ended)
        m_gate.request();
}

void TerminalSession::finishClose()
{
    stopAwaiting();
    closeQuietly(*m_port);
    if (m_log.isOpen())
        closeLogFile();
    m_sender.cancel();
    m_ended = true;
    emit ended();
}
