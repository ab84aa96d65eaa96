#include "serial/comport.h"

#include "ports/networkports.h"
#include "serial/networkserialport.h"
#include "serial/qtserialport.h"

#include <QMetaMethod>

ComPort::ComPort(QObject *parent) : SerialPort(parent)
{
    adopt(std::make_unique<QtSerialPort>());
}

ComPort::~ComPort() = default;

void ComPort::adopt(std::unique_ptr<SerialPort> port)
{
    if (m_port) {
        // What the program set stays set on the other kind of port.
        port->setCommPort(m_port->CommPort());
        port->setSettings(m_port->Settings());
        port->setInBufferSize(m_port->InBufferSize());
        port->setOutBufferSize(m_port->OutBufferSize());
        port->setHandshaking(m_port->Handshaking());
        port->setInputLen(m_port->InputLen());
        port->setRThreshold(m_port->RThreshold());
        port->setSThreshold(m_port->SThreshold());
        port->setParityReplace(m_port->ParityReplace());
        port->setDTREnable(m_port->DTREnable());
        port->setReceivePacing(m_pacingMs);
    }
    m_port = std::move(port);
    connect(m_port.get(), &SerialPort::dataArrived, this, &SerialPort::dataArrived);
    connect(m_port.get(), &SerialPort::outputProgress, this, &SerialPort::outputProgress);
    connect(m_port.get(), &SerialPort::portLost, this, &SerialPort::portLost);
    m_forwarding = false;
    forwardEvents();
}

void ComPort::setPortOpen(bool open)
{
    if (open && !m_port->PortOpen())
        takeKindFor(m_port->CommPort());
    m_port->setPortOpen(open);
}

void ComPort::openInBackground(const OpenDone &done)
{
    if (!m_port->PortOpen())
        takeKindFor(m_port->CommPort());
    m_port->openInBackground(done);
}

// The kind of port the map names for `comPort` now, with what the program set on the last one. The map is
// read here once for the open: a network port is handed the address read.
void ComPort::takeKindFor(qint16 comPort)
{
    const std::optional<networkports::Address> address = networkports::addressFor(comPort);
    const bool network = address.has_value();
    if (network != m_network) {
        if (network)
            adopt(std::make_unique<NetworkSerialPort>());
        else
            adopt(std::make_unique<QtSerialPort>());
        m_network = network;
    }
    if (address)
        static_cast<NetworkSerialPort &>(*m_port).setNextAddress(*address);
}

void ComPort::setReceivePacing(int ms)
{
    m_pacingMs = ms;
    m_port->setReceivePacing(ms);
}

void ComPort::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&SerialPort::OnComm))
        forwardEvents();
}

// The port's events are listened to only once someone listens here: a local port watches its modem
// lines only for a listener.
void ComPort::forwardEvents()
{
    if (m_forwarding || !isSignalConnected(QMetaMethod::fromSignal(&SerialPort::OnComm)))
        return;
    m_forwarding = true;
    SerialPort *port = m_port.get();
    connect(port, &SerialPort::OnComm, this, [this, port] { raise(port->CommEvent()); });
}
