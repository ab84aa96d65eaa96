#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

// A failing port call; what() is the platform's one-line description.
class SerialError : public std::runtime_error {
public:
    enum class Kind {
        Failed,
        Unsupported, // the line cannot do it at all (a pseudo-terminal has no modem lines)
        InUse, // another program holds the port
        NotAllowed, // this user may not open the device
    };

    explicit SerialError(const QString &text, Kind kind = Kind::Failed, const QString &device = {})
        : std::runtime_error(text.toStdString()), m_kind(kind), m_device(device)
    {
    }
    bool unsupported() const { return m_kind == Kind::Unsupported; }
    bool inUse() const { return m_kind == Kind::InUse; }
    bool notAllowed() const { return m_kind == Kind::NotAllowed; }
    // The device refused, where the error is about one (a device this user may not open).
    QString device() const { return m_device; }

private:
    Kind m_kind;
    QString m_device;
};

// Framing of a port: "9600,N,8,1".
struct PortSettings {
    qint32 speed = 9600;
    char parity = 'n'; // e o n m s
    int dataBits = 8; // 4 to 8
    int stopTenths = 10; // 10, 15 or 20

    // Parses "speed,parity,data bits,stop bits"; throws SerialError on a malformed text.
    static PortSettings parse(const QString &text);
    // The same fields, the parity letter in lower case.
    QString text() const;
};

// The serial port as the console and the terminal use it. All calls come from the window thread; a
// failing call throws SerialError.
class SerialPort : public QObject {
    Q_OBJECT
public:
    // Events and errors reported through OnComm (CommEvent).
    enum Event : qint16 {
        EvSend = 1,
        EvReceive = 2,
        EvCTS = 3,
        EvDSR = 4,
        EvCD = 5,
        EvRing = 6,
        EvEOF = 7,
        ErBreak = 1001,
        ErCTSTO = 1002,
        ErDSRTO = 1003,
        ErFrame = 1004,
        ErOverrun = 1006,
        ErCDTO = 1007,
        ErRxOver = 1008,
        ErRxParity = 1009,
        ErTxFull = 1010,
        ErDCB = 1011,
    };

    using QObject::QObject;

    virtual qint16 CommPort() const = 0;
    virtual void setCommPort(qint16 port) = 0; // only while closed

    virtual QString Settings() const = 0;
    virtual void setSettings(const QString &settings) = 0;

    virtual bool PortOpen() const = 0;
    virtual void setPortOpen(bool open) = 0;

    // Opens the port as setPortOpen(true) does, without waiting for a far end: a port that connects over
    // the network returns at once and gives `done` the outcome from the event loop (nothing: open; or the
    // error setPortOpen would have thrown), so that many ports connect at the same time. A port that opens
    // at once calls `done` before returning. Closing the port meanwhile ends the attempt without `done`.
    using OpenDone = std::function<void(const std::optional<SerialError> &failure)>;
    virtual void openInBackground(const OpenDone &done);

    // Queues bytes for sending and returns at once.
    virtual void Output(const QByteArray &data) = 0;
    // Returns and removes what has arrived (at most InputLen bytes when that is not 0).
    virtual QByteArray Input() = 0;

    // Size of the receive buffer. What arrives while it is full is dropped, and the overflow is reported
    // (ErRxOver) once, until the buffer has been emptied; a network port instead holds the far end back
    // until there is room. Set only while closed.
    virtual qint16 InBufferSize() const { return m_inBufferSize; }
    virtual void setInBufferSize(qint16 size);
    static constexpr qint16 kDefaultInBufferSize
        = 32767; // room for a reader that falls a frame or two behind

    virtual qint16 OutBufferCount() const = 0;
    virtual qint16 OutBufferSize() const = 0;
    virtual void setOutBufferSize(qint16 size) = 0;

    virtual qint32 Handshaking() const = 0; // 0 none, 1 Xon/Xoff, 2 RTS, 3 Xon/RTS
    virtual void setHandshaking(qint32 mode) = 0;

    virtual qint16 InputLen() const = 0;
    virtual void setInputLen(qint16 n) = 0;
    virtual qint16 RThreshold() const = 0;
    virtual void setRThreshold(qint16 n) = 0;
    virtual qint16 SThreshold() const = 0;
    virtual void setSThreshold(qint16 n) = 0;
    virtual QString ParityReplace() const = 0;
    virtual void setParityReplace(const QString &c) = 0;

    // At most one receipt every `ms` milliseconds (0: each as it comes), less under a fast flood: what
    // arrives meanwhile waits in the driver and comes with the next. A receipt after a quiet spell still
    // comes at once. For a reader that only shows what arrives, a flood then wakes it a few times a frame,
    // not at every arrival.
    virtual void setReceivePacing(int ms) { Q_UNUSED(ms); }

    // Drops what was queued for sending and has not left yet; a port closed afterwards then closes at
    // once, without first waiting for the line to take it.
    virtual void discardOutput() { }

    // The Break property: while on, the line is held in break (a continuous space); only while open. A
    // backend whose line cannot send a break refuses it as unsupported.
    virtual void setBreak(bool on);

    virtual bool DTREnable() const = 0;
    virtual void setDTREnable(bool on) = 0;

    virtual bool CDHolding() const = 0;
    virtual bool CTSHolding() const = 0;
    virtual bool DSRHolding() const = 0;

    // Code of the event being reported through OnComm.
    qint16 CommEvent() const { return m_commEvent; }

signals:
    // An event or error of the port; CommEvent tells which. Never re-entered: an event raised while a
    // handler runs (say, with a message box open) is delivered once that handler has returned.
    void OnComm();
    // Bytes have arrived, whatever the thresholds: wakes the waits for a reply.
    void dataArrived();
    // Bytes have left the program's buffer: wakes the waits for the output to drain.
    void outputProgress();
    // The port closed on its own (device gone, read or write error); `text` is the platform's description.
    // Delivered once per loss: from the event loop, or from within Output when that call meets the loss
    // first (Output then returns without failing).
    void portLost(const QString &text);

protected:
    // Reports `event` through OnComm, or queues it (once) while a handler is running.
    void raise(qint16 event);

private:
    qint16 m_inBufferSize = kDefaultInBufferSize;
    qint16 m_commEvent = 0;
    bool m_delivering = false;
    QList<qint16> m_pending;
};

// Closes the port; a failure to close changes nothing for the caller.
void closeQuietly(SerialPort &port);
