#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <map>
#include <optional>

// What the broker is to hold: the latest payload of each retained topic, and which of them it has
// not taken yet. At most one message of a topic is with the client at a time; a newer payload waits
// here, replacing any older one, until that message is delivered. So a broker that is slow, stalled
// or away never makes the client's queue grow past one message per topic, and a round that comes
// after it publishes only the latest state of each sensor.
class MqttBacklog {
public:
    // The topic's latest payload. True when it should go to the client now: it is new or changed and
    // no message of the topic is in flight.
    bool set(const QString &topic, const QByteArray &payload);
    // The payload to send for `topic`, which counts as handed over; sent() then names its message.
    QByteArray take(const QString &topic);
    void sent(const QString &topic, int mid);
    // The client would not take what take() gave: it waits for the next connection.
    void returned(const QString &topic);
    // A message delivered: its topic when a newer payload of it waits to be sent.
    std::optional<QString> delivered(int mid);
    // The connection went: whatever was in flight, and everything, goes again on the next one, which may
    // be to a broker that forgot it all.
    void lost();

    // The topics waiting to be sent, those that `rank` puts lower first (0 to ranks - 1), else in topic
    // order.
    void forEachWaiting(const std::function<int(const QString &)> &rank, int ranks,
                        const std::function<void(const QString &)> &each) const;
    // How many topics the broker does not hold in their latest form, of those `which` picks.
    int undelivered(const std::function<bool(const QString &)> &which) const;
    int count(const std::function<bool(const QString &)> &which) const;
    int outstanding() const { return m_outstanding; }
    int inFlight() const { return int(m_midTopic.size()); }

private:
    struct Entry {
        QByteArray payload;
        int mid = 0; // the message with the client; 0: none
        bool unsent = true; // `payload` has not been handed to the client since it was set
        bool counts() const { return unsent || mid != 0; }
    };
    void update(Entry &e, const std::function<void(Entry &)> &change);

    std::map<QString, Entry> m_topics;
    QHash<int, QString> m_midTopic;
    int m_outstanding = 0; // entries that count
};
