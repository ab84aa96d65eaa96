#pragma once

#include "serial/inbox.h"
#include "serial/paritymarks.h"
#include "serial/serialport.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>

class QSocketNotifier;

// SerialPort over QSerialPort, naming devices through the port map.
class QtSerialPort : public SerialPort {
    Q_OBJECT
public:
    explicit QtSerialPort(QObject *parent = nullptr);
    ~QtSerialPort() override;

    qint16 CommPort() const override { return m_commPort; }
    void setCommPort(qint16 port) override;
    QString Settings() const override { return m_settings.text(); }
    void setSettings(const QString &settings) override;
    bool PortOpen() const override { return m_port.isOpen(); }
    void setPortOpen(bool open) override;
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
    void setParityReplace(const QString &c) override;
    void setReceivePacing(int ms) override { m_pacingMs = ms; }
    bool DTREnable() const override { return m_dtr; }
    void setDTREnable(bool on) override;
    // Whether receipts can be paced on the open port: the pause disables QSerialPort's own read notifier.
    bool canPaceReceipts() const;
    bool CDHolding() const override;
    bool CTSHolding() const override;
    bool DSRHolding() const override;

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    void requireOpen() const;
    void requireClosed() const;
    [[noreturn]] void fail() const;
    void applySettings();
    void applyHandshaking();
    void applyErrorMarking();
    void drainBeforeClose();
    int lockDevice(const QString &device) const;
    void closeDevice();
    bool deviceGone() const;
    void absorb();
    void queueDelivery();
    void deliverArrivals();
    bool tellLoss();
    QSerialPort::PinoutSignals pins() const;
    void recheckReceive();
    void lose();
    qint64 driverQueue() const;
    void onReadyRead();
    void onBytesWritten();
    void onError(QSerialPort::SerialPortError error);
    void watchLines();
    void pollLines();
    void pauseReceipts(bool paused);
    QSocketNotifier *readNotifier() const;

    mutable QSerialPort m_port; // reading the lines notes an error in it
    QTimer m_lineWatch;
    QTimer m_delivery; // zero-time, single shot: the next turn of the event loop, without waking it
    QTimer m_pace; // the pause between receipts, with pacing
    int m_pacingMs = 0;
    static constexpr qint64 kPacedBytes = 2048; // about what a paced pause lets wait in the driver
    QElapsedTimer m_sinceReceipt;
    qint64 m_arrivedSincePace = 0;
    qint16 m_commPort = 1;
    PortSettings m_settings;
    qint16 m_outBufferSize = 512;
    qint32 m_handshaking = 0;
    qint16 m_inputLen = 0;
    qint16 m_rThreshold = 0;
    qint16 m_sThreshold = 0;
    QString m_parityReplace = QStringLiteral("?");
    bool m_dtr = true; // asserted at open: many devices ignore a host whose DTR is low
    bool m_recheckQueued = false;
    QString m_device; // the device open now, as the port map named it
    int m_deviceLock = -1; // our own descriptor of it, holding its flock
    Inbox m_inbox { kDefaultInBufferSize };
    ParityMarks m_marks;
    bool m_marking = false; // the line marks bytes received in error, for ParityReplace
    // Arrivals are reported from the event loop, never inside QSerialPort's readyRead: a handler that
    // holds a box open there would stop QSerialPort from telling of further arrivals, and its buffer has
    // no bound.
    bool m_eofSeen = false;
    bool m_overflowSeen = false;
    bool m_lossPending = false; // the port closed on its own and its owner has not been told yet
    QString m_lossText;
    QSerialPort::PinoutSignals m_lastPins;
    struct Counters {
        int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    };
    Counters m_lastCounters;
    bool m_countersKnown = false;
};
