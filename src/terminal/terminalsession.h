#pragma once

#include "closegate.h"
#include "closingdrain.h"
#include "connectclock.h"
#include "filesender.h"
#include "lineends.h"
#include "logfile.h"
#include "ports/portwatcher.h"
#include "receiveddisplay.h"
#include "sessionquestions.h"
#include "terminal/retrypause.h"
#include "terminalstate.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class FailureNote;
class SerialPort;
class TextArea;

// The terminal without its window: the port and its notifications, the received text, local echo, the
// log, the file transmission, the modem commands, the connect clock and the wait before closing. It shows
// no box itself: what it must ask or tell goes to the questions it is given (the window's), and what the
// window shows goes out through its signals.
class TerminalSession : public QObject {
    Q_OBJECT
public:
    // What the properties dialog's OK applies.
    struct Properties {
        qint16 commPort = 1;
        QString settings; // "9600,N,8,1"
        qint32 handshaking = 0;
        bool echo = false;
        bool reconnect = true;
        bool timestamps = false;
        bool hex = false;
        lineends::NewLineOn newLine = lineends::NewLineOn::Cr;
        lineends::EnterSends enter = lineends::EnterSends::Cr;
    };

    // Uses `port` (owned) or, without one, a port over QSerialPort.
    explicit TerminalSession(SerialPort *port = nullptr, QObject *parent = nullptr);
    ~TerminalSession() override;

    SerialPort &port() { return *m_port; }
    // Tells when devices come and go (the properties dialog names the device behind a number).
    PortWatcher &devices() { return m_devices; }
    // The received-text model the window shows; a text without a window until one is given.
    void setTextArea(std::unique_ptr<TextArea> area);
    TextArea &textArea() { return *m_area; }
    // The local date and time; tests move it by hand.
    void setClock(std::function<QDateTime()> clock);
    // Who answers the session's questions (not owned); nullptr: no one, the safe answer taken each time.
    void setQuestions(SessionQuestions *questions);

    // Restores the saved settings, reporting a refused one and stopping there.
    void load();

    // What the window shows, as it was last told it.
    const TerminalState &state() const { return m_state; }
    // Port Open: opens a closed port, closes an open one. The close lets the line take what the port holds
    // first, without holding the window; the port shows open until it has closed, and Port Open again
    // meanwhile does nothing.
    //
    // Every close of the session's own (Port Open, Hang Up, a port moved in Properties, Cancel on a line
    // error) waits so, with Hang Up and Transmit Text File off, and the rest of its command follows the
    // close. Hang Up, Dial and Properties' OK given while a close waits run once it is over, in the order
    // given, as they would after a close that held the window; a line error's Cancel joins it.
    void togglePort();
    bool closingPort() const { return m_drain.running(); }
    // A typed or committed text: sent while the port is open, each CR (the Enter key) as Enter's line end.
    // True when the text area must not take it (local echo off), the caret then at the end.
    bool sendTyped(const QString &text);

    // The send line: a text followed by Enter's line end, or bytes as they are. False (the failure told)
    // when the port is closed or refuses them.
    bool sendLine(const QString &text);
    bool sendBytes(const QByteArray &bytes);

    bool echo() const { return m_echo; }
    void setEcho(bool on) { m_echo = on; }
    bool reconnect() const { return m_reconnect; }
    void setReconnect(bool on);
    bool timestamps() const { return m_timestamps; }
    bool hex() const { return m_hex; }
    void setDisplayOptions(bool timestamps, bool hex);
    lineends::NewLineOn newLine() const { return m_display.options().newLine; }
    lineends::EnterSends enter() const { return m_enter; }
    void setLineEnds(lineends::NewLineOn newLine, lineends::EnterSends enter);
    // Whether the session waits for the lost port's device to come back.
    bool awaitingDevice() const { return m_awaited != 0; }

    // The properties dialog's OK: applies and saves, and propertiesApplied(true) closes the dialog; a
    // failure is told and propertiesApplied(false) leaves it open. Moving an open port to another number
    // first lets the old line take what it holds: the rest of OK follows the close, and propertiesApplied
    // comes then. Returns false when OK failed at once, true when it succeeded or goes on after a close.
    bool applyProperties(const Properties &p);

    // Open Log File with the file the operator chose: Replace starts it empty, Append continues after its
    // last byte (a new file is created either way). False, with the failure told, when it cannot be opened.
    enum class LogMode { Replace, Append };
    bool openLog(const QString &path, LogMode mode);
    void closeLogFile();

    // Transmit Text File with the file the operator chose; false (the failure told, Transmit Text File
    // given back) when it cannot be read.
    bool transmit(const QString &path);
    void cancelTransmission() { m_sender.cancel(); }
    bool transmitting() const { return m_sender.running(); }
    // Transmit Text File while the operator chooses the file: off, so that a second one cannot start.
    void setSendTextAllowed(bool on);

    // Dial `number` (the operator's answer, not empty): opens the port when closed, then sends the dial
    // command and restarts the connect clock.
    void dial(const QString &number);
    void hangUp();
    // Send Break: holds the line in break for kBreakMs, without holding the window.
    static constexpr int kBreakMs = 250;
    void sendBreak();
    bool breaking() const { return m_breakTimer->isActive(); }

    ConnectClock &connectClock() { return m_connectClock; }

    // Closing: waits for the output, then closes the port and the log and ends. Abort in the wait keeps
    // everything as it was.
    void close();
    bool hasEnded() const { return m_ended; }

signals:
    // The window's picture of the session changed.
    void stateChanged(const TerminalState &state);
    void connectTime(const QString &text); // the ConnectTime panel, every second while connected
    void lineError(const QString &text); // a line error, before its question
    // Properties' OK is over: applied and saved, or refused with the failure told.
    void propertiesApplied(bool ok);
    // The closing procedure has run to its end: the program stops.
    void ended();

private:
    void openPort(FailureNote &note);
    bool told(const FailureNote &note);
    using AfterClose = std::function<void(const FailureNote &closing)>;
    void closeThen(AfterClose then);
    void closeDrained();
    void afterClose(std::function<void()> command);
    bool movePort(const Properties &p, qint16 old, bool reopen, FailureNote note);
    bool applyFraming(const Properties &p);
    bool propertiesDone(bool ok);
    void onComm();
    void showStatus(const QString &text);
    void portLost(const QString &text);
    void deviceAppeared(int comPort);
    void stopAwaiting();
    void retryNetworkPort();
    void reconnected();
    void renderPort();
    void publish();
    void finishClose();
    void loadOptions();
    QString reconnectStatus(const QString &what) const;

    std::unique_ptr<SerialPort> m_port;
    std::unique_ptr<TextArea> m_area;
    std::function<QDateTime()> m_clock;
    SessionQuestions *m_questions;
    LogFile m_log;
    ReceivedDisplay m_display; // plain, or with timestamps or hex
    FileSender m_sender;
    CloseGate m_gate;
    ClosingDrain m_drain; // the wait of a close
    AfterClose m_closed; // the rest of the command whose close waits
    QList<std::function<void()>> m_afterClose; // commands given while a close waits
    bool m_applied = true; // how Properties' OK ended last
    PortWatcher m_devices; // numbers adapters plugged in while the terminal runs, and sees them return
    ConnectClock m_connectClock;
    QTimer *m_timer2; // puts the Status panel back after a line event
    QTimer *m_breakTimer; // ends a break
    bool m_echo = false;
    bool m_reconnect = true;
    bool m_timestamps = false;
    bool m_hex = false;
    lineends::EnterSends m_enter = lineends::EnterSends::Cr;
    TerminalState m_state;
    TerminalState m_published;
    int m_awaited = 0; // the COM number whose device is awaited, 0 for none
    RetryPause m_retry; // a network port's far end is tried again, since no watcher sees it return
    bool m_ended = false;
};
