#pragma once

#include "closegate.h"
#include "connectclock.h"
#include "filesender.h"
#include "ports/portwatcher.h"
#include "terminal/retrypause.h"
#include "logfile.h"
#include "portstate.h"
#include "receiveddisplay.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class SerialPort;
class TextArea;

// The terminal without its window: the port and its notifications, the received text, local echo, the
// log, the file transmission, the modem commands, the connect clock and the wait before closing. It asks
// the operator through Prompter and reports what the window shows through its signals.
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

    // Restores the saved settings, reporting a refused one and stopping there.
    void load();

    PortState portState() const;
    // Port Open: opens a closed port, closes an open one.
    void togglePort();
    // A typed or committed text: sent while the port is open. True when the text area must not take it
    // (local echo off), the caret then at the end.
    bool sendTyped(const QString &text);

    bool echo() const { return m_echo; }
    void setEcho(bool on) { m_echo = on; }
    bool reconnect() const { return m_reconnect; }
    void setReconnect(bool on);
    bool timestamps() const { return m_timestamps; }
    bool hex() const { return m_hex; }
    void setDisplayOptions(bool timestamps, bool hex);
    // Whether the session waits for the lost port's device to come back.
    bool awaitingDevice() const { return m_awaited != 0; }

    // The properties dialog's OK: applies and saves; false (with the failure told) leaves it open.
    bool applyProperties(const Properties &p);

    void openLogFile();
    void closeLogFile();
    bool logOpen() const { return m_log.isOpen(); }

    void transmitTextFile();
    void cancelTransmission() { m_sender.cancel(); }
    bool transmitting() const { return m_sender.running(); }

    void dial();
    void hangUp();

    ConnectClock &connectClock() { return m_connectClock; }

    // Closing: waits for the output, then closes the port and the log and ends. Abort in the wait keeps
    // everything as it was.
    void close();
    bool hasEnded() const { return m_ended; }

signals:
    void portStateChanged(const PortState &state);
    void statusText(const QString &text); // the Status panel
    void connectTime(const QString &text); // the ConnectTime panel
    void lineError(const QString &text); // a line error, before its question
    void logChanged(const QString &fileName); // empty: no log open
    // Dial and Hang Up set Hang Up's state on their way (the port's state sets it too).
    void hangUpEnabled(bool on);
    // Transmit Text File may be chosen (off from the command's start to its clean-up).
    void sendTextEnabled(bool on);
    // A transmission of `path` runs, or has ended.
    void transmissionChanged(bool running, const QString &path);
    // The closing procedure has run to its end: the program stops.
    void ended();

private:
    void onComm();
    void showStatus(const QString &text);
    void portLost(const QString &text);
    void deviceAppeared(int comPort);
    void stopAwaiting();
    void retryNetworkPort();
    void reconnected();
    void renderPort();
    void finishClose();
    void loadOptions();
    QString reconnectStatus(const QString &what) const;

    std::unique_ptr<SerialPort> m_port;
    std::unique_ptr<TextArea> m_area;
    std::function<QDateTime()> m_clock;
    LogFile m_log;
    ReceivedDisplay m_display; // plain, or with timestamps or hex
    FileSender m_sender;
    CloseGate m_gate;
    PortWatcher m_devices; // numbers adapters plugged in while the terminal runs, and sees them return
    ConnectClock m_connectClock;
    QTimer *m_timer2; // puts the Status panel back after a line event
    bool m_echo = false;
    bool m_reconnect = true;
    bool m_timestamps = false;
    bool m_hex = false;
    int m_awaited = 0; // the COM number whose device is awaited, 0 for none
    RetryPause m_retry; // a network port's far end is tried again, since no watcher sees it return
    bool m_ended = false;
};
