#include "controller/portinturn.h"

#include "ports/networkports.h"
#include "ports/portdirectory.h"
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
    const QString device = PortDirectory().deviceFor(comPort);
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

bool PortInTurn::openInBackground()
{
    m_background = true;
    return open();
}

// Opens the port with the turn ours (or with a program that is not ours holding the device: opening then
// tells who). In the background, false with waiting() holding while the port connects.
bool PortInTurn::openNow()
{
    if (!m_background)
        return took(openControllerPort(m_port, static_cast<qint16>(m_comPort), &m_failure));
    m_connecting = true;
    openControllerPortInBackground(m_port, static_cast<qint16>(m_comPort),
                                   [this](const std::optional<OpenFailure> &failure) {
                                       m_connecting = false;
                                       m_failure = failure.value_or(OpenFailure {});
                                       took(!failure);
                                       if (std::exchange(m_waiting, false))
                                           emit opened();
                                   });
    if (!m_connecting)
        return isOpen(); // it opened, or failed, at once
    m_waiting = true;
    return false;
}

bool PortInTurn::took(bool open)
{
    if (open) {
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
    if (openNow() || !m_waiting)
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
    if (std::exchange(m_connecting, false)) {
        closeQuietly(m_port); // ends the attempt
        if (m_turn)
            m_turn->release();
    }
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
