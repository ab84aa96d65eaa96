#include "terminalsession.h"

#include "bufferedtextarea.h"
#include "commevents.h"
#include "common/codepage.h"
#include "common/failurenote.h"
#include "outputdrain.h"
#include "ports/networkports.h"
#include "serial/comport.h"
#include "serial/porterrors.h"
#include "serial/serialport.h"
#include "showreceivedtext.h"
#include "terminalsettings.h"
#include "textarea.h"

#include <QFileInfo>
#include <cmath>
#include <utility>

namespace {

constexpr qint16 kOutBufferSize = 4096;

NoQuestions &noOne()
{
    static NoQuestions none;
    return none;
}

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
      m_questions(&noOne()),
      m_sender(*m_port),
      m_gate(
          *m_port, [this] { return m_clock(); }, [this] { return m_questions->outputStuck(); }),
      m_drain(*m_port, [this] { return m_clock(); }),
      m_connectClock([this] { return m_clock(); }, this),
      m_timer2(new QTimer(this)),
      m_breakTimer(new QTimer(this))
{
    m_breakTimer->setSingleShot(true);
    m_breakTimer->setInterval(kBreakMs);
    connect(m_breakTimer, &QTimer::timeout, this, [this] {
        if (m_port->PortOpen()) {
            FailureNote note;
            note.attempt([&] { m_port->setBreak(false); });
            told(note);
        }
    });
    m_port->setObjectName(QStringLiteral("MSComm1"));
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    m_timer2->setInterval(2000);
    connect(&m_connectClock, &ConnectClock::text, this, &TerminalSession::connectTime);
    connect(m_timer2, &QTimer::timeout, this, [this] {
        m_state.status = QStringLiteral("Status: ");
        publish();
        m_timer2->stop();
    });
    m_log.onCloseLog = [this] { closeLogFile(); };
    m_log.onWriteFailure = [this](const QString &failure) { return m_questions->retryLogWrite(failure); };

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
            [this](const QString &text) { m_questions->failed(text); });
    connect(&m_sender, &FileSender::finished, this, [this] {
        m_state.sendTextAllowed = true;
        m_state.transmitting.clear();
        publish();
    });
    connect(&m_gate, &CloseGate::passed, this, &TerminalSession::finishClose);
    connect(&m_drain, &ClosingDrain::over, this, &TerminalSession::closeDrained);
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

void TerminalSession::setQuestions(SessionQuestions *questions)
{
    m_questions = questions ? questions : &noOne();
}

// A command's check: its first failure told, and whether there was none.
bool TerminalSession::told(const FailureNote &note)
{
    if (note.failed())
        m_questions->failed(note.text());
    return !note.failed();
}

void TerminalSession::load()
{
    loadOptions();
    FailureNote note;
    const QString settings = terminalsettings::read(terminalsettings::kSettings);
    if (!settings.isEmpty()) {
        note.attempt([&] { m_port->setSettings(checkedLength(settings)); });
        if (!told(note))
            return;
    }
    const QString commPort = terminalsettings::read(terminalsettings::kCommPort);
    if (!commPort.isEmpty())
        note.attempt(
            [&] { m_port->setCommPort(static_cast<qint16>(storedNumber(commPort, -32768, 32767))); });
    const QString handshaking = terminalsettings::read(terminalsettings::kHandshaking);
    if (!handshaking.isEmpty()) {
        note.attempt([&] { m_port->setHandshaking(storedNumber(handshaking, INT32_MIN, INT32_MAX)); });
        if (!told(note))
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
    setLineEnds(lineends::newLineFrom(read(kNewLine)), lineends::enterFrom(read(kEnter)));
}

// The device's description takes a look at the machine's devices: it is taken when the port's state
// changes, never on the way of a typed key.
void TerminalSession::renderPort()
{
    TerminalState &s = m_state;
    s.open = m_port->PortOpen();
    s.commPort = m_port->CommPort();
    s.settings = s.open ? m_port->Settings() : QString();
    s.device = s.open ? m_devices.directory().describe(s.commPort).summary() : QString();
    // A port on its way to closing has nothing left to hang up or to send a file on.
    s.hangUpAllowed = s.open && !closingPort();
    s.sendTextAllowed = s.hangUpAllowed && !m_sender.running();
    publish();
}

void TerminalSession::publish()
{
    if (m_state == m_published)
        return;
    m_published = m_state;
    emit stateChanged(m_state);
}

void TerminalSession::setSendTextAllowed(bool on)
{
    m_state.sendTextAllowed = on;
    publish();
}

void TerminalSession::togglePort()
{
    if (closingPort())
        return; // the port closes as soon as the line has taken what it can
    stopAwaiting();
    if (m_port->PortOpen()) {
        closeThen([this](const FailureNote &closing) {
            told(closing);
            renderPort();
            m_connectClock.stop();
        });
        return;
    }
    FailureNote note;
    openPort(note);
    told(note);
    renderPort();
    if (m_port->PortOpen())
        m_connectClock.start();
}

// Closes the open port once the line has taken what it will of the port's output, without holding the
// window, then runs `then` with what the close met; a closed port's `then` runs at once. While another
// close waits, this one comes after it.
void TerminalSession::closeThen(AfterClose then)
{
    if (closingPort()) {
        afterClose([this, then] { closeThen(then); });
        return;
    }
    if (!m_port->PortOpen()) {
        then(FailureNote());
        return;
    }
    m_closed = std::move(then);
    m_drain.start(); // over at once when the port holds nothing
    if (closingPort())
        renderPort();
}

// A command given while a close waits runs when the close is over.
void TerminalSession::afterClose(std::function<void()> command)
{
    m_afterClose.append(std::move(command));
}

// The line has taken what it would of the port's output: the rest is dropped here, so that the port's
// own close has nothing left to wait for, and the port closes. The command that closed it goes on, then
// those given meanwhile, one at a time (one of them may close the port again).
void TerminalSession::closeDrained()
{
    FailureNote note;
    if (!outputDrained(*m_port))
        note.attempt([&] { m_port->discardOutput(); });
    if (m_port->PortOpen())
        note.attempt([&] { m_port->setPortOpen(false); });
    if (const AfterClose then = std::exchange(m_closed, nullptr))
        then(note);
    while (!closingPort() && !m_afterClose.isEmpty())
        m_afterClose.takeFirst()();
}

// A device this user may not open is told with how to get access, the first time in a run.
void TerminalSession::openPort(FailureNote &note)
{
    try {
        m_port->setPortOpen(true);
    } catch (const SerialError &e) {
        note.remember(porterrors::told(e));
    } catch (const std::exception &e) {
        note.remember(QString::fromUtf8(e.what()));
    }
}

bool TerminalSession::sendTyped(const QString &text)
{
    if (!m_port->PortOpen())
        return false;
    QString out = text;
    if (m_enter != lineends::EnterSends::Cr)
        out.replace(QLatin1Char('\r'), lineends::enterText(m_enter));
    FailureNote note;
    note.attempt([&] { m_port->Output(codepage::encode(out)); });
    told(note);
    if (m_echo)
        return false;
    m_area->caretToEnd();
    return true;
}

bool TerminalSession::sendLine(const QString &text)
{
    return sendBytes(codepage::encode(text + lineends::enterText(m_enter)));
}

bool TerminalSession::sendBytes(const QByteArray &bytes)
{
    FailureNote note;
    if (!m_port->PortOpen())
        note.remember(QStringLiteral("The port is not open"));
    else
        note.attempt([&] { m_port->Output(bytes); });
    return told(note);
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
    DisplayOptions o = m_display.options();
    o.timestamps = timestamps;
    o.hex = hex;
    m_display.setOptions(o);
}

void TerminalSession::setLineEnds(lineends::NewLineOn newLine, lineends::EnterSends enter)
{
    DisplayOptions o = m_display.options();
    o.newLine = newLine;
    m_display.setOptions(o);
    m_enter = enter;
}

void TerminalSession::showStatus(const QString &text)
{
    m_state.status = QStringLiteral("Status: ") + text;
    publish();
}

void TerminalSession::onComm()
{
    const qint16 code = m_port->CommEvent();
    // Each notification shows its own text only: a held text would come back with every receipt.
    QString eventMessage;
    QString errorMessage;
    switch (commevents::kindOf(code)) {
    case commevents::Kind::None: break;
    case commevents::Kind::Data: {
        QByteArray bytes;
        try {
            bytes = m_port->Input();
        } catch (const SerialError &e) {
            m_questions->unreadable(QString::fromUtf8(e.what()));
        }
        m_display.show(*m_area, bytes, &m_log);
        break;
    }
    case commevents::Kind::Event: eventMessage = commevents::textOf(code); break;
    case commevents::Kind::Error: errorMessage = commevents::textOf(code); break;
    }

    if (!eventMessage.isEmpty()) {
        showStatus(eventMessage);
        m_timer2->start();
    } else if (!errorMessage.isEmpty()) {
        showStatus(errorMessage);
        emit lineError(errorMessage);
        if (!m_questions->keepPortAfter(errorMessage)) {
            // A failure to close changes nothing here; the window shows the port it has.
            closeThen([this](const FailureNote &) {
                renderPort();
                m_connectClock.stop();
            });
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
    // A port lost while a close waits for its line has closed: the close goes on with the rest of its
    // command (which may open another port). A loss told after the close it met finds the window showing
    // the port closed already. Neither is told or waited for: the operator closed the port.
    if (closingPort() || !m_state.open) {
        if (closingPort()) {
            m_drain.stop();
            closeDrained();
        }
        if (sending)
            setSendTextAllowed(true);
        return;
    }
    m_connectClock.stop();
    // While the terminal waits for the device, the loss is told in the Status panel only: a loose cable
    // that drops the line every few seconds must not stack one box per drop.
    if (m_reconnect && !m_ended && !m_gate.waiting()) {
        m_awaited = m_port->CommPort();
        m_timer2->stop(); // the wait stays in the Status panel until it ends
        showStatus(reconnectStatus(QStringLiteral("Waiting for COM%1 to return"))
                   + QStringLiteral(" (%1)").arg(text));
        if (networkports::addressFor(m_awaited))
            m_retry.start();
    } else {
        m_questions->portLost(text);
    }
    renderPort(); // the device may be back already
    if (sending)
        setSendTextAllowed(true);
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
        showStatus(reconnectStatus(QStringLiteral("Waiting for COM%1 to return: "))
                   + QString::fromUtf8(e.what()));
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
    m_state.status = QStringLiteral("Status: ");
    publish();
}

bool TerminalSession::applyProperties(const Properties &p)
{
    if (closingPort()) {
        afterClose([this, p] { applyProperties(p); });
        return true;
    }
    m_echo = p.echo;
    setReconnect(p.reconnect);
    setDisplayOptions(p.timestamps, p.hex);
    setLineEnds(p.newLine, p.enter);
    const qint16 old = m_port->CommPort();
    if (p.commPort == old)
        return applyFraming(p);
    // A transmission goes to the device it was started on, never on to the next one.
    m_sender.cancel();
    stopAwaiting();
    if (!m_port->PortOpen())
        return movePort(p, old, false, FailureNote());
    closeThen([this, p, old](const FailureNote &closing) { movePort(p, old, true, closing); });
    return closingPort() || m_applied;
}

// OK's move to another number, the old port closed (`closing`: what its close met); `reopen` when it was
// open.
bool TerminalSession::movePort(const Properties &p, qint16 old, bool reopen, FailureNote note)
{
    note.attempt([&] { m_port->setCommPort(p.commPort); });
    if (!note.failed() && reopen)
        openPort(note);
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
    if (!told(note))
        return propertiesDone(false);
    return applyFraming(p);
}

// The rest of OK: the port's framing and flow control, then everything saved.
bool TerminalSession::applyFraming(const Properties &p)
{
    FailureNote note;
    note.attempt([&] { m_port->setSettings(p.settings); });
    if (!told(note))
        return propertiesDone(false);
    note.attempt([&] { m_port->setHandshaking(p.handshaking); });
    if (!told(note))
        return propertiesDone(false);

    using namespace terminalsettings;
    write({ { kSettings, m_port->Settings() },
            { kCommPort, QString::number(m_port->CommPort()) },
            { kHandshaking, QString::number(m_port->Handshaking()) },
            { kEcho, truthText(m_echo) },
            { kReconnect, truthText(m_reconnect) },
            { kTimestamps, truthText(m_timestamps) },
            { kHex, truthText(m_hex) },
            { kNewLine, lineends::textOf(newLine()) },
            { kEnter, lineends::textOf(m_enter) } });
    if (m_port->PortOpen())
        renderPort(); // the Settings panel shows what was applied
    return propertiesDone(true);
}

bool TerminalSession::propertiesDone(bool ok)
{
    m_applied = ok;
    emit propertiesApplied(ok);
    return ok;
}

bool TerminalSession::openLog(const QString &path, LogMode mode)
{
    FailureNote note;
    if (mode == LogMode::Replace && QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.remove())
            note.remember(file.errorString());
    }
    if (note.failed() || !note.attempt([&] { m_log.open(path); }))
        return told(note);
    m_state.log = QFileInfo(path).fileName();
    publish();
    return true;
}

void TerminalSession::closeLogFile()
{
    m_log.close();
    m_state.log.clear();
    publish();
}

bool TerminalSession::transmit(const QString &path)
{
    setSendTextAllowed(false);
    QString failure;
    if (!m_sender.start(path, &failure)) {
        m_questions->failed(failure);
        setSendTextAllowed(true);
        return false;
    }
    m_state.transmitting = path;
    publish();
    return true;
}

void TerminalSession::dial(const QString &number)
{
    if (number.isEmpty())
        return;
    if (closingPort()) {
        afterClose([this, number] { dial(number); });
        return;
    }
    if (!m_port->PortOpen())
        togglePort();
    if (!m_port->PortOpen())
        return;
    m_state.hangUpAllowed = true;
    publish();
    FailureNote note; // Dial reports nothing of its own
    note.attempt(
        [&] { m_port->Output(codepage::encode(QStringLiteral("ATDT") + number + QStringLiteral("\r\n"))); });
    m_connectClock.start();
}

void TerminalSession::sendBreak()
{
    if (!m_port->PortOpen() || breaking())
        return;
    FailureNote note;
    if (note.attempt([&] { m_port->setBreak(true); }))
        m_breakTimer->start();
    told(note);
}

void TerminalSession::hangUp()
{
    if (closingPort()) {
        afterClose([this] { hangUp(); });
        return;
    }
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
    m_state.hangUpAllowed = false;
    publish();
    // The "ATH" and what was queued before it go out as far as the line takes them; the rest of Hang Up
    // follows the close.
    closeThen([this, note](const FailureNote &closing) mutable {
        if (closing.failed())
            note.remember(closing.text());
        told(note);
        // The port-closed state, whatever failed on the way.
        m_state.open = false;
        m_state.settings.clear();
        m_state.device.clear();
        m_state.hangUpAllowed = false;
        m_state.sendTextAllowed = false;
        m_state.status = QStringLiteral("Status: ");
        publish();
        m_connectClock.stop();
    });
}

void TerminalSession::close()
{
    if (!m_ended)
        m_gate.request();
}

void TerminalSession::finishClose()
{
    stopAwaiting();
    // The program ends: a close that waits, and what was to follow it, go with it.
    m_drain.stop();
    m_closed = nullptr;
    m_afterClose.clear();
    // The wait is over: what is still queued was given up on (Ignore), and closing must not wait for the
    // line a second time with the window held. What the line took already is left alone.
    if (!outputDrained(*m_port)) {
        try {
            m_port->discardOutput();
        } catch (const SerialError &) {
        }
    }
    closeQuietly(*m_port);
    if (m_log.isOpen())
        closeLogFile();
    m_sender.cancel();
    m_ended = true;
    emit ended();
}
