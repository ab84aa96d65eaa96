#include "poll/round/networkreader.h"

#include "common/codepage.h"
#include "common/timeouts.h"
#include "controller/commandexchange.h"
#include "controller/replywait.h"

NetworkReader::NetworkReader(SerialPort &port, int comPort, std::vector<Item> items, const TempTable &table,
                             std::function<bool()> stop, Events events)
    : m_exchange(port), m_comPort(comPort), m_items(std::move(items)), m_table(table), m_stop(std::move(stop)),
      m_events(std::move(events))
{
}

void NetworkReader::start() { next(); }

void NetworkReader::next()
{
    for (; m_at < m_items.size() && !m_stop(); ++m_at) {
        m_reading = sensorreading::begin(m_items[m_at].sensor, m_comPort);
        if (m_exchange.lostBecause().isEmpty())
            return send(SensorRequest::Battery, 1);
        // The port is gone: the network's other sensors are not asked.
        m_reading.outcome = outcomes::portFailed(m_comPort);
        m_events.read(m_items[m_at].index, m_reading);
    }
    m_events.finished();
}

void NetworkReader::send(SensorRequest request, int attempt)
{
    const Item &item = m_items[m_at];
    if (m_events.started)
        m_events.started(item, request, attempt);
    const QByteArray command = sensorreading::command(item.sensor, request);
    m_exchange.ask(command, timeouts::replyMs(), { replymarkers::kOkLine, replymarkers::kSorryLine },
                   [this, request, attempt](const EchoExchange::Answer &a) { answered(request, attempt, a); });
}

void NetworkReader::answered(SensorRequest request, int attempt, const EchoExchange::Answer &a)
{
    using End = EchoExchange::Answer::End;
    if (a.end == End::PortLost) {
        if (!m_lostTold && m_events.portLost)
            m_events.portLost(m_exchange.lostBecause());
        m_lostTold = true;
        m_reading.battery.clear();
        m_reading.outcome = outcomes::portFailed(m_comPort);
        return done();
    }
    QString result;
    if (a.end == End::TimedOut) {
        result = QStringLiteral("NR");
    } else if (a.reply.contains("OK")) {
        const QByteArray command = sensorreading::command(m_items[m_at].sensor, request);
        result = QStringLiteral("OK\t") + codepage::decode(replyValue(a.reply, command));
    } else if (attempt < CommandExchange::kAttempts) {
        return send(request, attempt + 1); // "SORRY": the console asks again
    } else {
        result = QStringLiteral("XX");
    }
    if (request == SensorRequest::Battery) {
        if (sensorreading::takeBattery(m_reading, result))
            return send(SensorRequest::Temperature, 1);
    } else {
        sensorreading::takeTemperature(m_reading, result, m_table);
    }
    done();
}

void NetworkReader::done()
{
    m_events.read(m_items[m_at].index, m_reading);
    ++m_at;
    next();
}
