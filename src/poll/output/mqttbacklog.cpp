/*
 * Keeps one entry per topic with its latest payload, whether it is unsent and which message id is
 * with the client, plus a reverse map from message ids to topics. Callers go set, then take and
 * sent (or returned), then delivered. All state changes go through update so that m_outstanding
 * stays the number of entries with unsent set or a non-zero mid.
 */
#include "poll/output/mqttbacklog.h"

void MqttBacklog::update(Entry &e, const std::function<void(Entry &)> &change)
{
    // Adjusts the count by the change in counts(), so a change that leaves counting as it was adds
    // nothing.
    const bool before = e.counts();
    change(e);
    m_outstanding += int(e.counts()) - int(before);
}

bool MqttBacklog::set(const QString &topic, const QByteArray &payload)
{
    const auto [it, added] = m_topics.try_emplace(topic);
    Entry &e = it->second;
    // A new entry is already unsent, so update sees no change and the count is raised here.
    if (added)
        ++m_outstanding; // a new entry is unsent
    else if (e.payload == payload)
        return false;
    update(e, [&](Entry &x) {
        x.payload = payload;
        x.unsent = true;
    });
    // Example: p1 set, taken, sent as mid 5; p2 set now returns false and waits until delivered(5)
    // hands the topic back.
    return e.mid == 0;
}

QByteArray MqttBacklog::take(const QString &topic)
{
    Entry &e = m_topics[topic];
    // Between take and sent the entry briefly does not count, since it is neither unsent nor in
    // flight.
    update(e, [](Entry &x) { x.unsent = false; });
    return e.payload;
}

void MqttBacklog::sent(const QString &topic, int mid)
{
    auto it = m_topics.find(topic);
    if (it == m_topics.end())
        return;
    update(it->second, [mid](Entry &x) { x.mid = mid; });
    m_midTopic.insert(mid, topic);
}

std::optional<QString> MqttBacklog::delivered(int mid)
{
    const auto found = m_midTopic.find(mid);
    if (found == m_midTopic.end())
        return std::nullopt; // a message of an earlier connection, already counted lost
    QString topic = std::move(*found);
    m_midTopic.erase(found);
    Entry &e = m_topics[topic];
    update(e, [](Entry &x) { x.mid = 0; });
    // The topic comes back only when a newer payload was set while this message was in flight.
    return e.unsent ? std::optional<QString>(topic) : std::nullopt;
}

void MqttBacklog::lost()
{
    m_midTopic.clear();
    for (auto &[topic, e] : m_topics)
        update(e, [](Entry &x) {
            x.mid = 0;
            x.unsent = true;
        });
}

void MqttBacklog::forEachWaiting(const std::function<int(const QString &)> &rank, int ranks,
                                 const std::function<void(const QString &)> &each) const
{
    // One full pass over the map per rank: all rank 0 topics, each in map order, then rank 1, and
    // so on.
    for (int pass = 0; pass < ranks; ++pass)
        for (const auto &[topic, e] : m_topics)
            if (e.unsent && e.mid == 0 && rank(topic) == pass)
                each(topic);
}

int MqttBacklog::undelivered(const std::function<bool(const QString &)> &which) const
{
    int n = 0;
    for (const auto &[topic, e] : m_topics)
        n += e.counts() && which(topic) ? 1 : 0;
    return n;
}

void MqttBacklog::returned(const QString &topic)
{
    auto it = m_topics.find(topic);
    if (it != m_topics.end())
        update(it->second, [](Entry &x) { x.unsent = true; });
}

int MqttBacklog::count(const std::function<bool(const QString &)> &which) const
{
    int n = 0;
    for (const auto &entry : m_topics)
        n += which(entry.first) ? 1 : 0;
    return n;
}
