#pragma once

#include "serial/porterrors.h"
#include "serial/serialport.h"

#include <optional>

// A scripted port for what a pseudo-terminal cannot produce: line changes, ring, break and line errors, a
// full output buffer, a port that refuses to open, an adapter that refuses a speed.
class FakeSerialPort : public SerialPort {
    Q_OBJECT
public:
    using SerialPort::SerialPort;

    // Raises an event or error through OnComm, as the line would.
    void fire(qint16 event) { raise(event); }
    // Bytes that arrive: held for Input and reported at RThreshold.
    void arrive(const QByteArray &bytes)
    {
        inbox += bytes;
        emit dataArrived();
        if (rThreshold >= 1 && inbox.size() >= rThreshold)
            raise(EvReceive);
    }
    void lose(const QString &text)
    {
        open = false;
        emit portLost(text);
    }

    qint16 CommPort() const override { return commPort; }
    void setCommPort(qint16 port) override
    {
        if (open)
            throw SerialError(QStringLiteral("Operation valid only when the port is closed"));
        if (port < 1 || refusedPorts.contains(port))
            throw SerialError(QStringLiteral("Invalid port number"));
        commPort = port;
    }
    QString Settings() const override { return settings.text(); }
    // A refused speed fails where the line takes the settings: at once on an open port (which keeps its
    // settings), at the open on a closed one.
    void setSettings(const QString &text) override
    {
        const PortSettings parsed = PortSettings::parse(text);
        if (open)
            refuseSpeed(parsed.speed);
        settings = parsed;
    }
    bool PortOpen() const override { return open; }
    void setPortOpen(bool o) override
    {
        if (o && openError)
            throw *openError;
        if (o && !openFailure.isEmpty())
            throw SerialError(openFailure);
        if (o)
            refuseSpeed(settings.speed);
        if (open && !o)
            ++closes;
        open = o;
    }
    void Output(const QByteArray &data) override
    {
        if (!open)
            throw SerialError(QStringLiteral("Operation valid only when the port is open"));
        sent += data;
        writes << data;
    }
    QByteArray Input() override
    {
        if (!open)
            throw SerialError(QStringLiteral("Operation valid only when the port is open"));
        const QByteArray out = inputLen > 0 ? inbox.left(inputLen) : inbox;
        inbox.remove(0, out.size());
        return out;
    }
    qint16 OutBufferCount() const override
    {
        if (!open)
            throw SerialError(QStringLiteral("Operation valid only when the port is open"));
        return outBufferCount;
    }
    qint16 OutBufferSize() const override { return outBufferSize; }
    void setOutBufferSize(qint16 size) override { outBufferSize = size; }
    qint32 Handshaking() const override { return handshaking; }
    void setHandshaking(qint32 mode) override
    {
        if (mode < 0 || mode > 3)
            throw SerialError(QStringLiteral("Invalid property value"));
        handshaking = mode;
    }
    qint16 InputLen() const override { return inputLen; }
    void setInputLen(qint16 n) override { inputLen = checked(n); }
    qint16 RThreshold() const override { return rThreshold; }
    void setRThreshold(qint16 n) override { rThreshold = checked(n); }
    qint16 SThreshold() const override { return sThreshold; }
    void setSThreshold(qint16 n) override { sThreshold = checked(n); }
    QString ParityReplace() const override { return parityReplace; }
    void setParityReplace(const QString &c) override { parityReplace = c.left(1); }
    void discardOutput() override
    {
        if (open)
            discarded += outBufferCount;
        outBufferCount = 0;
    }
    void setBreak(bool on) override
    {
        if (!open)
            throw SerialError(QStringLiteral("Operation valid only when the port is open"));
        breakLevels << on;
    }
    bool DTREnable() const override { return dtr; }
    void setDTREnable(bool on) override
    {
        dtrLevels << on;
        dtr = on;
    }
    bool CDHolding() const override { return line(cd); }
    bool CTSHolding() const override { return line(cts); }
    bool DSRHolding() const override { return line(dsr); }

    qint16 commPort = 1;
    PortSettings settings;
    bool open = false;
    QString openFailure;
    std::optional<SerialError> openError; // thrown as it is, kind and device with it
    QList<qint16> refusedPorts;
    QList<qint32> refusedSpeeds; // what the adapter will not take, in the driver's words below
    QByteArray sent;
    QList<QByteArray> writes; // each Output call
    QByteArray inbox;
    qint16 outBufferCount = 0;
    qint16 outBufferSize = 512;
    qint32 handshaking = 0;
    qint16 inputLen = 0, rThreshold = 0, sThreshold = 0;
    QString parityReplace = QStringLiteral("?");
    bool dtr = true;
    QList<bool> dtrLevels;
    QList<bool> breakLevels;
    int discarded = 0; // bytes dropped from the output buffer while open
    int closes = 0; // an open port closed by its owner (a loss is not counted)
    bool cd = false, cts = false, dsr = false;

private:
    void refuseSpeed(qint32 speed) const
    {
        if (refusedSpeeds.contains(speed))
            throw porterrors::refusedSpeed(speed, QStringLiteral("Invalid argument"));
    }
    static qint16 checked(qint16 n)
    {
        if (n < 0)
            throw SerialError(QStringLiteral("Invalid property value"));
        return n;
    }
    bool line(bool v) const
    {
        if (!open)
            throw SerialError(QStringLiteral("Operation valid only when the port is open"));
        return v;
    }
};
