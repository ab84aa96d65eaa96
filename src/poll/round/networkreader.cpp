#include "poll/round/networkreader.h"

#include "controller/portinturn.h"

NetworkReader::NetworkReader(SerialPort &port, int comPort, std::vector<Item> items, const TempTable &table,
                             std::function<bool()> stop, Events events)
    : m_exchange(port, ExchangePolicy::poller()),
      m_comPort(comPort),
      m_items(std::move(items)),
      m_table(table),
      m_stop(std::move(stop)),
      m_events(std::move(events))
{
    m_exchange.attemptStarted = [this](int attempt) {
        if (m_events.started)
            m_events.started(m_items[m_at], m_request, attempt);
    };
}

NetworkReader::~NetworkReader()
{
    QObject::disconnect(m_backConnection);
}

void NetworkReader::shareTurns(PortInTurn *turn)
{
    m_turn = turn;
    m_backConnection = QObject::connect(turn, &PortInTurn::opened, [this] {
        portBack();
        next();
    });
}

void NetworkReader::start()
{
    next();
}

void NetworkReader::next()
{
    for (; m_at < m_items.size() && !m_stop(); ++m_at) {
        if (m_failed.isEmpty() && m_turn && m_turn->wanted() && !handOver())
            return; // goes on when the port is back
        m_reading = sensorreading::begin(m_items[m_at].sensor, m_comPort);
        if (m_failed.isEmpty() && m_exchange.lostBecause().isEmpty())
            return send(SensorRequest::Battery);
        // The port is gone, or could not be had back: the network's other sensors are not asked.
        m_reading.outcome = m_failed.isEmpty() ? outcomes::portFailed(m_comPort) : m_failed;
        m_events.read(m_items[m_at].index, m_reading);
    }
    m_events.finished();
}

// Another program of ours waits for the port: it gets it between two sensors, so that an operator's
// Update waits for one sensor and not for the round, and this network goes on behind it. False while the
// port is away.
bool NetworkReader::handOver()
{
    if (m_turn->handOver())
        return true;
    if (m_turn->waiting())
        return false;
    portBack();
    return true;
}

void NetworkReader::portBack()
{
    if (!m_turn->isOpen())
        m_failed = m_events.unopened(m_turn->failure());
}

void NetworkReader::send(SensorRequest request)
{
    m_request = request;
    m_exchange.send(sensorreading::command(m_items[m_at].sensor, request),
                    [this](const ExchangeResult &r) { answered(r); });
}

void NetworkReader::answered(const ExchangeResult &r)
{
    if (!r.lost.isEmpty()) {
        if (!m_lostTold && m_events.portLost)
            m_events.portLost(r.lost);
        m_lostTold = true;
        m_reading.battery.clear();
        m_reading.outcome = outcomes::portFailed(m_comPort);
        return done();
    }
    if (m_request == SensorRequest::Battery) {
        if (sensorreading::takeBattery(m_reading, r))
            return send(SensorRequest::Temperature);
    } else {
        sensorreading::takeTemperature(m_reading, r, m_table);
    }
    done();
}

void NetworkReader::done()
{
    m_events.read(m_items[m_at].index, m_reading);
    ++m_at;
    next();
}
