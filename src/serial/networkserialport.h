#pragma once

#include "ports/networkports.h"
#include "serial/inbox.h"
#include "serial/serialport.h"

#include <QHostAddress>
#include <QList>
#include <QTimer>
#include <memory>
#include <optional>

class QEventLoop;
struct gensio;

// SerialPort over a network connection to a serial port served elsewhere (ser2net), for a COM number the
// port map's `network` file names. RFC 2217 carries the settings, flow control, DTR, RTS and break to the
// far port and brings back its modem lines and line errors; a bare TCP connection carries bytes only.
// gensio runs the connection on its own thread; everything it tells is handed to this port's thread. An
// open goes on from the event loop (openInBackground), so that many ports connect at the same time;
// setPortOpen(true) runs the event loop until it has ended.
class NetworkSerialPort : public SerialPort {
    Q_OBJECT
public:
    explicit NetworkSerialPort(QObject *parent = nullptr);
    ~NetworkSerialPort() override;

    // How long opening waits for the far end to accept and negotiate; the window keeps drawing meanwhile.
    static constexpr int kConnectLimitMs = 5000;
    // ser2net refuses a port another client has only after taking the connection: it says so and hangs
    // up. Opening waits for the far end's answer to the line's settings (RFC 2217; a far end that has not
    // answered within this limit gets the port anyway) or, on a bare connection that has nothing to
    // answer, for this short spell, so that a refusal fails the open as a busy local port does.
    static constexpr int kAnswerLimitMs = 200;
    static constexpr int kBareRefusalWindowMs = 50;
    // A far end that hangs up at once without a word is tried again this many times, after a pause that
    // starts at kHangUpPauseMs and doubles.
    static constexpr int kHangUpRetries = 3;
    static constexpr int kHangUpPauseMs = 20;

    qint16 CommPort() const override { return m_commPort; }
    void setCommPort(qint16 port) override;
    QString Settings() const override { return m_settings.text(); }
    void setSettings(const QString &settings) override;
    bool PortOpen() const override { return m_link != nullptr && m_opening == Opening::No; }
    void setPortOpen(bool open) override;
    void openInBackground(const OpenDone &done) override;
    void Output(const QByteArray &data) override;
    QByteArray Input() override;
    qint16 OutBufferCount() const override;
    qint16 OutBufferSize() const override { return m_outBufferSize; }
    void setOutBufferSize(qint16 size) override;
    void setInBufferSize(qint16 size) override;
    qint32 Handshaking() const override { return m_handshaking; }
    void setHandshaking(qint32 mode) override;
    qint16 InputLen() const override { return m_inputLen; }
    void setInputLen(qint16 n) override;
    qint16 RThreshold() const override { return m_rThreshold; }
    void setRThreshold(qint16 n) override;
    qint16 SThreshold() const override { return m_sThreshold; }
    void setSThreshold(qint16 n) override;
    QString ParityReplace() const override { return m_parityReplace; }
    void setParityReplace(const QString &c) override { m_parityReplace = c.left(1); }
    void setReceivePacing(int ms) override { m_pacingMs = ms; }
    bool DTREnable() const override { return m_dtr; }
    void setDTREnable(bool on) override;
    bool CDHolding() const override;
    bool CTSHolding() const override;
    bool DSRHolding() const override;

    // RTS (when flow control leaves it to the program) and the break condition of the far line.
    bool RTSEnable() const { return m_rts; }
    void setRTSEnable(bool on);
    void setBreak(bool on) override;
    void discardOutput() override { m_out.clear(); }

    // Where the open port leads: "rfc2217://host:4001"; empty while closed.
    QString address() const { return m_addressText; }
    // Where the next open goes, as the caller has just read it from the map for this port's number: that
    // open does not read the map again. Setting the number forgets it.
    void setNextAddress(const networkports::Address &address) { m_nextAddress = address; }

private:
    struct Link;
    friend struct LinkEvents;

    void requireOpen() const;
    void requireClosed() const;
    void requireSerialControl() const;
    bool sendsLineControl() const;
    void resolve();
    void resolved(const QList<QHostAddress> &found);
    void connectOnce();
    void opened(int err);
    void negotiate();
    void checkSettled();
    void settled();
    void openTimedOut();
    void attemptFailed(const SerialError &error);
    void endOpen(const std::optional<SerialError> &failure);
    void abandonOpen();
    void answered();
    QString inUseText() const;
    void announceArrivals();
    void applySettings(bool awaitAnswer = false);
    void applyHandshaking();
    using Answered = void (*)(struct sergensio *, int, unsigned int, void *);
    void applyLine(int (*call)(struct sergensio *, unsigned int, Answered, void *), unsigned int value,
                   Answered answered = nullptr);
    void dispose(bool waitForClose = false);
    void flushOutput();
    void holdReading(bool hold);
    void takeArrivals();
    void onWriteReady();
    void onWritten();
    void onModemState(unsigned int state);
    void onLineState(unsigned int state);
    void lose(const QString &text);
    bool tellLoss();
    void recheckReceive();

    // An open under way: looking up the far end's name (off this thread), connecting (gensio's open),
    // settling (the connection is made, the far end has not been heard from yet: arrivals are kept, not
    // told), or pausing before it tries again.
    enum class Opening { No, Resolving, Connecting, Settling, Pausing };

    std::shared_ptr<Link> m_link; // the connection, open or opening; null while closed
    Opening m_opening = Opening::No;
    OpenDone m_openDone;
    QTimer m_openTimer; // the limit of the step under way, or the pause before the next attempt
    std::optional<networkports::Address> m_address; // where the open under way goes
    std::optional<networkports::Address> m_nextAddress; // given for the next open
    QList<QHostAddress> m_hostAddresses; // what the far end's name stands for, for this open's attempts
    int m_lookupId = -1; // the name's lookup under way
    quint64 m_lookups = 0; // counts lookups begun: an answer to an abandoned one is not taken
    int m_attempt = 0;
    bool m_answered = false;
    QEventLoop *m_openWait = nullptr; // setPortOpen's wait for the open
    quint64 m_session = 0;
    bool m_rfc2217 = false;
    QString m_addressText;
    QString m_peer; // "host:port", for the texts

    qint16 m_commPort = 1;
    PortSettings m_settings;
    qint16 m_outBufferSize = 512;
    qint32 m_handshaking = 0;
    qint16 m_inputLen = 0;
    qint16 m_rThreshold = 0;
    qint16 m_sThreshold = 0;
    QString m_parityReplace = QStringLiteral("?");
    bool m_dtr = true;
    bool m_rts = true;
    int m_pacingMs = 0;
    QTimer m_pace;

    Inbox m_inbox { kDefaultInBufferSize };
    QByteArray m_out; // given to Output, not yet taken by the connection
    bool m_writtenQueued = false;
    bool m_recheckQueued = false;
    unsigned int m_modem = 0; // the far end's last report: SERGENSIO_MODEMSTATE_* bits
    bool m_lossPending = false;
    bool m_lossInUse = false; // the far end refused the port: another client has it
    bool m_silentHangUp = false; // the far end hung up while the open was settling, without a word
    QString m_lossText;
    QByteArray m_firstBytes; // the first bytes of a connection, to tell ser2net's "in use" refusal
    QByteArray
        m_held; // what came and is not in the inbox yet: while the open settles, or with the inbox full
};
