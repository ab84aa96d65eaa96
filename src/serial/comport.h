#pragma once

#include "serial/serialport.h"

#include <memory>

// The serial port by COM number, as the console, the terminal and the poller open it: a local device or a
// port served over the network, whichever the port map names for the number when the port opens. The
// properties set meanwhile go with it.
class ComPort : public SerialPort {
    Q_OBJECT
public:
    explicit ComPort(QObject *parent = nullptr);
    ~ComPort() override;

    // Whether the port that is (or was last) open goes over the network.
    bool network() const { return m_network; }

    qint16 CommPort() const override { return m_port->CommPort(); }
    void setCommPort(qint16 port) override { m_port->setCommPort(port); }
    QString Settings() const override { return m_port->Settings(); }
    void setSettings(const QString &settings) override { m_port->setSettings(settings); }
    bool PortOpen() const override { return m_port->PortOpen(); }
    void setPortOpen(bool open) override;
    void openInBackground(const OpenDone &done) override;
    void Output(const QByteArray &data) override { m_port->Output(data); }
    QByteArray Input() override { return m_port->Input(); }
    qint16 InBufferSize() const override { return m_port->InBufferSize(); }
    void setInBufferSize(qint16 size) override { m_port->setInBufferSize(size); }
    qint16 OutBufferCount() const override { return m_port->OutBufferCount(); }
    qint16 OutBufferSize() const override { return m_port->OutBufferSize(); }
    void setOutBufferSize(qint16 size) override { m_port->setOutBufferSize(size); }
    qint32 Handshaking() const override { return m_port->Handshaking(); }
    void setHandshaking(qint32 mode) override { m_port->setHandshaking(mode); }
    qint16 InputLen() const override { return m_port->InputLen(); }
    void setInputLen(qint16 n) override { m_port->setInputLen(n); }
    qint16 RThreshold() const override { return m_port->RThreshold(); }
    void setRThreshold(qint16 n) override { m_port->setRThreshold(n); }
    qint16 SThreshold() const override { return m_port->SThreshold(); }
    void setSThreshold(qint16 n) override { m_port->setSThreshold(n); }
    QString ParityReplace() const override { return m_port->ParityReplace(); }
    void setParityReplace(const QString &c) override { m_port->setParityReplace(c); }
    void setReceivePacing(int ms) override;
    void discardOutput() override { m_port->discardOutput(); }
    void setBreak(bool on) override { m_port->setBreak(on); }
    bool DTREnable() const override { return m_port->DTREnable(); }
    void setDTREnable(bool on) override { m_port->setDTREnable(on); }
    bool CDHolding() const override { return m_port->CDHolding(); }
    bool CTSHolding() const override { return m_port->CTSHolding(); }
    bool DSRHolding() const override { return m_port->DSRHolding(); }

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    void adopt(std::unique_ptr<SerialPort> port);
    void takeKindFor(qint16 comPort);
    void forwardEvents();

    std::unique_ptr<SerialPort> m_port;
    bool m_network = false;
    int m_pacingMs = 0;
    bool m_forwarding = false;
};
