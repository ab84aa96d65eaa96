#include "controller/portinturn.h"

#include "ports/networkports.h"
#include "ports/portmap.h"
#include "serial/serialport.h"

#include <QFileInfo>

QString busyText(int comPort, const std::optional<PortTurn::Party> &holder)
{
    const QString who
        = holder && !holder->program.isEmpty() ? holder->program : QStringLiteral("another program");
    return QStringLiteral("COM%1 is busy with %2; waiting").arg(comPort).arg(who);
}

PortInTurn::PortInTurn(SerialPort &port, int comPort, QObject *parent)
    : QObject(parent), m_port(port), m_comPort(comPort)
{
    // A network port's turn is its map entry's: the programs of this machine that share the map share it.
    const QString device = portmap::deviceFor(comPort);
    if (!QFileInfo::exists(device) && !networkports::addressFor(comPort))
        return; // opening it says what is missing
    m_turn = std::make_unique<PortTurn>(device);
    connect(m_turn.get(), &PortTurn::turnTaken, this, &PortInTurn::turnTaken);
    connect(m_turn.get(), &PortTurn::holderChanged, this, [this] {
        if (m_waiting)
            emit waitingFor(waitingText());
    });
    connect(m_turn.get(), &PortTurn::wanted, this, [this] { m_heard = true; });
}

PortInTurn::~PortInTurn()
{
    close();
}

bool PortInTurn::open()
{
    m_failure = {};
    // A program that is not ours is not waited for: opening the port tells who holds it.
    if (!m_turn || m_turn->request() != PortTurn::Outcome::Waiting)
        return openNow();
    m_waiting = true;
    emit waitingFor(waitingText());
    return false;
}

bool PortInTurn::openNow()
{
    if (openControllerPort(m_port, static_cast<qint16>(m_comPort), &m_failure)) {
        // A program may have asked for the turn while it was on its way here: the first question looks.
        m_heard = true;
        return true;
    }
    if (m_turn)
        m_turn->release();
    return false;
}

void PortInTurn::turnTaken()
{
    m_waiting = false;
    openNow();
    emit opened();
}

bool PortInTurn::isOpen() const
{
    return m_port.PortOpen();
}

void PortInTurn::cancel()
{
    if (m_turn)
        m_turn->cancel();
    m_waiting = false;
}

void PortInTurn::close()
{
    cancel();
    // Closed before the turn is given back: the next program opens a free device.
    closeQuietly(m_port);
    if (m_turn)
        m_turn->release();
}

bool PortInTurn::wanted()
{
    if (!m_heard || !m_turn)
        return false;
    m_heard = false;
    return m_turn->othersWaiting();
}

bool PortInTurn::handOver()
{
    close();
    return open();
}

QString PortInTurn::waitingText() const
{
    return busyText(m_comPort, m_turn ? m_turn->holder() : std::nullopt);
}
