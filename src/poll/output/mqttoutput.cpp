#include "poll/output/mqttoutput.h"

#include "poll/output/mqttdiscovery.h"
#include "poll/output/mqttkey.h"
#include "poll/output/readingjson.h"
#include "poll/run/errorline.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QSysInfo>
#include <QTextStream>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>

namespace {

constexpr int kQos = 1;
constexpr int kKeepAliveSeconds = 60;
constexpr unsigned kFirstPauseSeconds = 1;
constexpr unsigned kLongestPauseSeconds = 60;
constexpr int kInFlight = 1000;

MqttOutput *self(void *userdata)
{
    return static_cast<MqttOutput *>(userdata);
}

bool isDiscovery(const QString &topic)
{
    return topic.endsWith(QLatin1String("/config"));
}
bool isState(const QString &topic)
{
    return topic.endsWith(QLatin1String("/state"));
}

QString statesFilter(const MqttSettings &settings)
{
    return settings.prefix + QStringLiteral("/+/state");
}

} // namespace

MqttOutput::MqttOutput(MqttSettings settings, QTextStream &err, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_err(err)
{
    static const int initialised = mosquitto_lib_init();
    Q_UNUSED(initialised);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttOutput::connectNow);
    m_patience.setSingleShot(true);
    connect(&m_patience, &QTimer::timeout, this, &MqttOutput::onPatienceOver);
}

MqttOutput::~MqttOutput()
{
    if (!m_mosq)
        return;
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
}

void MqttOutput::tell(const QString &what)
{
    errorLine(m_err, QStringLiteral("MQTT broker %1: %2").arg(m_settings.broker(), what));
}

// What to do about the usual mistakes of an address, after the reason.
QString MqttOutput::hint(bool refusedLogin) const
{
    if (refusedLogin && m_settings.user.isEmpty())
        return QStringLiteral("; the broker wants a user: mqtt://USER@%1").arg(m_settings.host);
    if (!m_settings.tls && m_settings.port == 8883)
        return QStringLiteral("; port 8883 expects mqtts://");
    if (m_settings.tls && m_settings.port == 1883)
        return QStringLiteral("; port 1883 expects mqtt://");
    return {};
}

bool MqttOutput::start()
{
    const QByteArray id = QStringLiteral("kelvarn-poll-%1-%2")
                              .arg(QSysInfo::machineHostName())
                              .arg(QCoreApplication::applicationPid())
                              .toUtf8()
                              .left(64);
    m_mosq = mosquitto_new(id.constData(), true, this);
    if (!m_mosq) {
        tell(QStringLiteral("cannot set up a client"));
        return false;
    }
    const auto fail = [&](int rc) {
        tell(QString::fromLocal8Bit(mosquitto_strerror(rc)));
        return false;
    };
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    if (!user.isEmpty()) {
        if (const int rc = mosquitto_username_pw_set(m_mosq, user.constData(),
                                                     password.isEmpty() ? nullptr : password.constData()))
            return fail(rc);
    }
    if (m_settings.tls) {
        // The broker's certificate and name are checked against the given authority or the system's.
        const QByteArray ca = QFileInfo(m_settings.caFile).absoluteFilePath().toLocal8Bit();
        const int rc = m_settings.caFile.isEmpty()
            ? mosquitto_tls_set(m_mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
            : mosquitto_tls_set(m_mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc) {
            if (rc == MOSQ_ERR_INVAL && !m_settings.caFile.isEmpty())
                tell(QStringLiteral("--mqtt-ca %1: not a readable certificate file").arg(m_settings.caFile));
            else
                fail(rc);
            return false;
        }
    }
    const QByteArray status = mqttdiscovery::statusTopic(m_settings).toUtf8();
    const QByteArray offline = mqttdiscovery::kOffline;
    if (const int rc
        = mosquitto_will_set(m_mosq, status.constData(), offline.size(), offline.constData(), kQos, true))
        return fail(rc);
    mosquitto_reconnect_delay_set(m_mosq, kFirstPauseSeconds, kLongestPauseSeconds, true);
    // A link with some latency passes as much as the broker takes, not 20 messages a round trip; the
    // backlog keeps what is in flight to one message per topic all the same.
    mosquitto_int_option(m_mosq, MOSQ_OPT_SEND_MAXIMUM, kInFlight);

    // Called on libmosquitto's thread: hand each event to this object's.
    mosquitto_connect_callback_set(m_mosq, [](mosquitto *, void *me, int rc) {
        QMetaObject::invokeMethod(
            self(me), [me, rc] { self(me)->onConnected(rc); }, Qt::QueuedConnection);
    });
    mosquitto_disconnect_callback_set(m_mosq, [](mosquitto *, void *me, int rc) {
        QMetaObject::invokeMethod(
            self(me), [me, rc] { self(me)->onDisconnected(rc); }, Qt::QueuedConnection);
    });
    mosquitto_publish_callback_set(m_mosq, [](mosquitto *, void *me, int mid) {
        QMetaObject::invokeMethod(
            self(me), [me, mid] { self(me)->onDelivered(mid); }, Qt::QueuedConnection);
    });
    mosquitto_subscribe_callback_set(m_mosq, [](mosquitto *, void *me, int mid, int, const int *) {
        QMetaObject::invokeMethod(
            self(me), [me, mid] { self(me)->onSubscribed(mid); }, Qt::QueuedConnection);
    });
    // Only a retained message tells what the broker holds: a live one is this poller's own, come back.
    mosquitto_message_callback_set(m_mosq, [](mosquitto *, void *me, const mosquitto_message *m) {
        if (!m->retain || m->payloadlen <= 0)
            return;
        const QString topic = QString::fromUtf8(m->topic);
        // Only a discovery topic's payload is looked at.
        const QByteArray payload = isDiscovery(topic)
            ? QByteArray(static_cast<const char *>(m->payload), m->payloadlen)
            : QByteArray();
        QMetaObject::invokeMethod(
            self(me), [me, topic, payload] { self(me)->onRetained(topic, payload); }, Qt::QueuedConnection);
    });
    // A TLS failure's reason reaches us only as a log line.
    mosquitto_log_callback_set(m_mosq, [](mosquitto *, void *me, int level, const char *text) {
        if (level != MOSQ_LOG_ERR)
            return;
        const QString line = QString::fromLocal8Bit(text);
        // Called on this object's thread too, within a connection attempt that is about to fail.
        if (QThread::currentThread() == self(me)->thread())
            self(me)->m_lastLibraryError = line;
        else
            QMetaObject::invokeMethod(
                self(me), [me, line] { self(me)->m_lastLibraryError = line; }, Qt::QueuedConnection);
    });
    m_patience.start(kConnectPatienceMs);
    connectNow();
    return true;
}

void MqttOutput::connectNow()
{
    const QByteArray host = m_settings.host.toUtf8();
    const int rc = mosquitto_connect_async(m_mosq, host.constData(), m_settings.port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        // Not even the first step (a refused port, an unknown name): libmosquitto's thread would not try
        // again, so this side does, with the pause the thread uses for a lost connection.
        if (!m_told)
            tell(reason(rc) + hint(false) + QStringLiteral("; trying again"));
        m_told = true;
        m_pauseSeconds
            = m_pauseSeconds == 0 ? kFirstPauseSeconds : std::min(m_pauseSeconds * 2, kLongestPauseSeconds);
        m_retry.start(int(m_pauseSeconds * 1000));
        emit changed();
        return;
    }
    if (!m_looping) {
        if (const int loop = mosquitto_loop_start(m_mosq)) {
            tell(reason(loop));
            m_told = true;
            return;
        }
        m_looping = true;
    }
}

// libmosquitto's words for `rc`, with the system's for an errno and OpenSSL's for a TLS failure.
QString MqttOutput::reason(int rc) const
{
    QString text = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno))
                                        : QString::fromLocal8Bit(mosquitto_strerror(rc));
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (rc == MOSQ_ERR_TLS && !m_lastLibraryError.isEmpty())
        text += QStringLiteral(" (") + m_lastLibraryError + QLatin1Char(')');
    return text;
}

void MqttOutput::onPatienceOver()
{
    tellNotConnected(QStringLiteral("no connection after %1 s").arg(kConnectPatienceMs / 1000), true);
}

void MqttOutput::tellNotConnected(const QString &what, bool stillTrying)
{
    if (m_connected || m_told)
        return;
    // A broker that takes the connection and never answers, a TLS handshake that failed: said once, early,
    // not at the end of the run.
    QString why = what;
    if (!m_lastLibraryError.isEmpty())
        why += QStringLiteral(" (") + m_lastLibraryError + QLatin1Char(')');
    tell(why + hint(false) + (stillTrying ? QStringLiteral("; still trying") : QString()));
    m_told = true;
    emit changed();
}

void MqttOutput::onConnected(int rc)
{
    if (rc != 0) {
        // The broker answered but refused: the reason is its own (a wrong password, an unknown user).
        const bool login = rc == 4 || rc == 5; // bad user name or password; not authorised
        if (!m_told)
            tell(QStringLiteral("refused the connection: ")
                 + QString::fromLocal8Bit(mosquitto_connack_string(rc)) + hint(login));
        m_told = true;
        emit changed();
        return;
    }
    m_connected = true;
    m_told = false;
    m_pauseSeconds = 0;
    if (!m_readBack)
        readBackNow(); // before this run's states, which the broker would otherwise hand back too
    const QString status = mqttdiscovery::statusTopic(m_settings);
    m_backlog.set(status, mqttdiscovery::kOnline);
    // The status first, discovery before states, so that Home Assistant knows a sensor before its values.
    const auto rank = [&](const QString &t) { return t == status ? 0 : isDiscovery(t) ? 1 : 2; };
    m_backlog.forEachWaiting(rank, 3, [&](const QString &t) { sendNow(t); });
    emit changed();
}

void MqttOutput::onDisconnected(int rc)
{
    const bool wasConnected = m_connected;
    m_connected = false;
    m_readBackMid = 0; // a new session asks again
    m_backlog.lost(); // a new session sends the latest of everything again
    if (rc != 0 && wasConnected && !m_told) {
        tell(QStringLiteral("connection lost (") + QString::fromLocal8Bit(mosquitto_strerror(rc))
             + QStringLiteral("); trying again"));
        m_told = true;
    }
    emit changed();
}

void MqttOutput::readBackNow()
{
    QStringList filters { statesFilter(m_settings) };
    if (const QString legacy = mqttdiscovery::legacyConfigsFilter(m_settings); !legacy.isEmpty())
        filters << legacy;
    // QoS 0: the retained messages come straight after each answer, none held back behind the last one.
    for (const QString &filter : std::as_const(filters))
        if (mosquitto_subscribe(m_mosq, nullptr, filter.toUtf8().constData(), 0) != MOSQ_ERR_SUCCESS) {
            m_readBackMid = 0; // tried again on the next connection
            return;
        }
    const QByteArray marker = mqttdiscovery::statusTopic(m_settings).toUtf8();
    if (mosquitto_subscribe(m_mosq, &m_readBackMid, marker.constData(), 0) != MOSQ_ERR_SUCCESS)
        m_readBackMid = 0;
}

void MqttOutput::onSubscribed(int mid)
{
    if (mid == 0 || mid != m_readBackMid)
        return;
    m_readBackMid = 0;
    m_readBack = true;
    for (const QString &filter : { statesFilter(m_settings), mqttdiscovery::legacyConfigsFilter(m_settings),
                                   mqttdiscovery::statusTopic(m_settings) })
        if (!filter.isEmpty())
            mosquitto_unsubscribe(m_mosq, nullptr, filter.toUtf8().constData());
    emit changed();
}

void MqttOutput::onRetained(const QString &topic, const QByteArray &payload)
{
    if (isDiscovery(topic)) {
        // This poller's entity under its earlier name: Home Assistant would show it twice.
        if (!mqttdiscovery::legacyKeyOf(m_settings, topic, payload).isEmpty())
            set(topic, {});
        return;
    }
    const QString key = mqttdiscovery::keyOfStateTopic(m_settings, topic);
    if (key.isEmpty() || m_published.contains(key))
        return;
    m_published.insert(key);
    if (m_registered && !m_registered->contains(key))
        clear(key);
}

void MqttOutput::clearRemoved()
{
    QStringList removed;
    for (const QString &key : std::as_const(m_published))
        if (!m_registered->contains(key))
            removed.append(key);
    for (const QString &key : std::as_const(removed))
        clear(key);
}

// An empty retained message makes the broker forget the topic, and Home Assistant the entity.
void MqttOutput::clear(const QString &key)
{
    for (const QString &topic : mqttdiscovery::entityTopics(m_settings, key))
        set(topic, {});
    set(mqttdiscovery::availabilityTopic(m_settings, key), {});
    const QString state = mqttdiscovery::stateTopic(m_settings, key);
    set(state, {});
    m_clearedStates.insert(state);
    m_published.remove(key);
}

void MqttOutput::onDelivered(int mid)
{
    if (const auto again = m_backlog.delivered(mid); again && m_connected)
        sendNow(*again);
    emit delivered();
    emit changed();
}

void MqttOutput::set(const QString &topic, const QByteArray &payload)
{
    if (m_backlog.set(topic, payload) && m_connected)
        sendNow(topic);
}

void MqttOutput::sendNow(const QString &topic)
{
    const QByteArray payload = m_backlog.take(topic);
    const QByteArray t = topic.toUtf8();
    int mid = 0;
    if (mosquitto_publish(m_mosq, &mid, t.constData(), int(payload.size()), payload.constData(), kQos, true)
        == MOSQ_ERR_SUCCESS)
        m_backlog.sent(topic, mid);
    else
        m_backlog.returned(topic); // not taken: it waits for the next connection
}

int MqttOutput::publish(const std::vector<Reading> &readings, const std::vector<SensorRecord> *registry)
{
    QHash<QString, const SensorRecord *> records;
    if (registry) {
        QSet<QString> keys;
        for (const SensorRecord &record : *registry) {
            const QString key = mqttkey::of(record.nid, record.uid);
            keys.insert(key);
            if (!records.contains(key))
                records.insert(key, &record);
        }
        m_registered = std::move(keys);
    }
    int refused = 0;
    QHash<QString, const Reading *> owners;
    for (const Reading &r : readings) {
        const QString key = mqttkey::of(r);
        const Reading *&owner = owners[key];
        if (owner) {
            // The same IDs twice in the registry: the first keeps the topic, the other is not published.
            ++refused;
            if (!m_collisionsTold.contains(key)) {
                m_collisionsTold.insert(key);
                errorLine(m_err,
                          QStringLiteral("MQTT: \"%1\" and \"%2\" have the same network %3 and unit %4: only "
                                         "\"%1\" is published")
                              .arg(owner->name, r.name, r.nid, r.uid));
            }
            continue;
        }
        owner = &r;
        if (m_settings.discovery)
            for (const auto &entity : mqttdiscovery::entities(m_settings, r, key, records.value(key)))
                set(entity.topic, entity.payload); // sent again only when it changed: a renamed sensor
        set(mqttdiscovery::availabilityTopic(m_settings, key),
            r.ok() ? mqttdiscovery::kOnline : mqttdiscovery::kOffline);
        const QString state = mqttdiscovery::stateTopic(m_settings, key);
        set(state, readingjson::line(r));
        m_clearedStates.remove(state);
        m_published.insert(key);
    }
    if (m_registered)
        clearRemoved();
    return refused;
}

int MqttOutput::finish(int stallMs)
{
    if (!m_mosq)
        return 0;
    QEventLoop loop;
    QTimer stall;
    stall.setSingleShot(true);
    connect(&stall, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &MqttOutput::changed, &loop, &QEventLoop::quit);
    connect(this, &MqttOutput::delivered, &stall,
            [&] { stall.start(stallMs); }); // the wait follows the backlog
    // A broker still being reached gets until its patience is over; one that was told unreachable does not.
    // A read-back on its way may yet find sensors to clear.
    const auto waiting
        = [&] { return m_connected ? m_backlog.outstanding() > 0 || m_readBackMid != 0 : !m_told; };
    stall.start(std::max(stallMs, int(m_patience.remainingTime())));
    while (stall.isActive() && waiting())
        loop.exec();
    tellNotConnected(QStringLiteral("no connection by the end of the run"), false);
    if (m_connected) {
        set(mqttdiscovery::statusTopic(m_settings), mqttdiscovery::kOffline);
        stall.start(stallMs);
        while (stall.isActive() && waiting())
            loop.exec();
    }
    m_retry.stop();
    m_patience.stop();
    const auto sensorState = [this](const QString &t) { return isState(t) && !m_clearedStates.contains(t); };
    const int lost = m_backlog.undelivered(sensorState);
    if (lost > 0)
        tell(QStringLiteral("%1 of %2 sensors' latest states were not delivered")
                 .arg(lost)
                 .arg(m_backlog.count(sensorState)));
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
    return lost;
}
