#include "poll/output/mqttoutput.h"

#include "common/numeric.h"
#include "poll/output/readingjson.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QSysInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>
#include <QJsonArray>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>

namespace {

constexpr int kQos = 1;
constexpr int kKeepAliveSeconds = 60;
constexpr unsigned kFirstPauseSeconds = 1;
constexpr unsigned kLongestPauseSeconds = 60;
const QByteArray kOnline = QByteArrayLiteral("online");
const QByteArray kOffline = QByteArrayLiteral("offline");

MqttOutput *self(void *userdata) { return static_cast<MqttOutput *>(userdata); }

} // namespace

MqttOutput::MqttOutput(MqttSettings settings, QTextStream &err, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_err(err)
{
    static const int initialised = mosquitto_lib_init();
    Q_UNUSED(initialised);
}

MqttOutput::~MqttOutput()
{
    if (!m_mosq)
        return;
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
}

QString MqttOutput::keyOf(const Reading &r)
{
    return QStringLiteral("n%1_u%2").arg(numeric::leadingInt16(r.nid)).arg(numeric::leadingInt16(r.uid));
}

void MqttOutput::tell(const QString &what)
{
    m_err << "kelvarn-poll: MQTT broker " << m_settings.broker() << ": " << what << '\n';
    m_err.flush();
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
        if (const int rc = mosquitto_username_pw_set(m_mosq, user.constData(), password.isEmpty() ? nullptr : password.constData()))
            return fail(rc);
    }
    if (m_settings.tls) {
        // The broker's certificate and name are checked against the given authority or the system's.
        const QByteArray ca = QFileInfo(m_settings.caFile).absoluteFilePath().toLocal8Bit();
        const int rc = m_settings.caFile.isEmpty() ? mosquitto_tls_set(m_mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
                                                   : mosquitto_tls_set(m_mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc)
            return fail(rc);
    }
    const QByteArray status = (m_settings.prefix + QStringLiteral("/status")).toUtf8();
    if (const int rc = mosquitto_will_set(m_mosq, status.constData(), kOffline.size(), kOffline.constData(), kQos, true))
        return fail(rc);
    mosquitto_reconnect_delay_set(m_mosq, kFirstPauseSeconds, kLongestPauseSeconds, true);

    // Called on libmosquitto's thread: hand each event to this object's.
    mosquitto_connect_callback_set(m_mosq, [](mosquitto *, void *me, int rc) {
        QMetaObject::invokeMethod(self(me), [me, rc] { self(me)->onConnected(rc); }, Qt::QueuedConnection);
    });
    mosquitto_disconnect_callback_set(m_mosq, [](mosquitto *, void *me, int rc) {
        QMetaObject::invokeMethod(self(me), [me, rc] { self(me)->onDisconnected(rc); }, Qt::QueuedConnection);
    });
    mosquitto_publish_callback_set(m_mosq, [](mosquitto *, void *me, int mid) {
        QMetaObject::invokeMethod(self(me), [me, mid] { self(me)->onDelivered(mid); }, Qt::QueuedConnection);
    });

    const QByteArray host = m_settings.host.toUtf8();
    const int rc = mosquitto_connect_async(m_mosq, host.constData(), m_settings.port, kKeepAliveSeconds);
    if (rc) {
        // Told once; the network thread keeps trying.
        tell(rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(strerror(errno)) : QString::fromLocal8Bit(mosquitto_strerror(rc)));
        m_told = true;
    }
    if (const int loop = mosquitto_loop_start(m_mosq))
        return fail(loop);
    return true;
}

void MqttOutput::onConnected(int rc)
{
    if (rc != 0) {
        // The broker answered but refused: the reason is its own (a wrong password, an unknown user).
        if (!m_told)
            tell(QStringLiteral("refused the connection: ") + QString::fromLocal8Bit(mosquitto_connack_string(rc)));
        m_told = true;
        emit changed();
        return;
    }
    m_connected = true;
    m_told = false;
    sendAll();
    emit changed();
}

void MqttOutput::onDisconnected(int rc)
{
    const bool wasConnected = m_connected;
    m_connected = false;
    m_inFlight.clear(); // a new session sends the latest of everything again
    if (rc != 0 && wasConnected && !m_told) {
        tell(QStringLiteral("connection lost (") + QString::fromLocal8Bit(mosquitto_strerror(rc))
             + QStringLiteral("); trying again"));
        m_told = true;
    }
    emit changed();
}

void MqttOutput::onDelivered(int mid)
{
    m_inFlight.remove(mid);
    emit changed();
}

void MqttOutput::send(const QString &topic, const QByteArray &payload)
{
    m_retained[topic] = payload;
    if (!m_connected)
        return;
    const QByteArray t = topic.toUtf8();
    int mid = 0;
    if (mosquitto_publish(m_mosq, &mid, t.constData(), int(payload.size()), payload.constData(), kQos, true) == MOSQ_ERR_SUCCESS)
        m_inFlight.insert(mid);
}

void MqttOutput::sendAll()
{
    send(m_settings.prefix + QStringLiteral("/status"), kOnline);
    // Discovery before states, so that Home Assistant knows a sensor before its first value.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto &[topic, payload] : m_retained) {
            const bool isDiscovery = topic.endsWith(QLatin1String("/config"));
            if (isDiscovery == (pass == 0) && !topic.endsWith(QLatin1String("/status")))
                send(topic, payload);
        }
}

QByteArray MqttOutput::discovery(const Reading &r, const QString &key, const char *component, const char *object) const
{
    const QString node = QStringLiteral("kelvarn_") + key;
    QJsonObject config {
        { QStringLiteral("unique_id"), node + QLatin1Char('_') + QLatin1String(object) },
        { QStringLiteral("object_id"), node + QLatin1Char('_') + QLatin1String(object) },
        { QStringLiteral("state_topic"), QStringLiteral("%1/%2/state").arg(m_settings.prefix, key) },
        { QStringLiteral("availability_topic"), m_settings.prefix + QStringLiteral("/status") },
        { QStringLiteral("payload_available"), QString::fromLatin1(kOnline) },
        { QStringLiteral("payload_not_available"), QString::fromLatin1(kOffline) },
        { QStringLiteral("has_entity_name"), true },
        { QStringLiteral("device"),
          QJsonObject { { QStringLiteral("identifiers"), QJsonArray { node } },
                        { QStringLiteral("name"), r.name },
                        { QStringLiteral("manufacturer"), QStringLiteral("Kelvarn") },
                        { QStringLiteral("model"), QStringLiteral("Wireless sensor, network %1 unit %2").arg(r.nid, r.uid) } } },
    };
    if (qstrcmp(object, "temperature") == 0) {
        config.insert(QStringLiteral("name"), QStringLiteral("Temperature"));
        config.insert(QStringLiteral("device_class"), QStringLiteral("temperature"));
        config.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
        config.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("°F"));
        config.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.fahrenheit }}"));
    } else if (qstrcmp(object, "battery") == 0) {
        config.insert(QStringLiteral("name"), QStringLiteral("Battery low"));
        config.insert(QStringLiteral("device_class"), QStringLiteral("battery"));
        config.insert(QStringLiteral("value_template"),
                      QStringLiteral("{{ 'ON' if value_json.battery == 'LOW' else 'OFF' }}"));
    } else {
        config.insert(QStringLiteral("name"), QStringLiteral("Alarm"));
        config.insert(QStringLiteral("device_class"), QStringLiteral("problem"));
        config.insert(QStringLiteral("value_template"), QStringLiteral("{{ 'ON' if value_json.alarm else 'OFF' }}"));
    }
    Q_UNUSED(component);
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}

void MqttOutput::publish(const std::vector<Reading> &readings)
{
    for (const Reading &r : readings) {
        const QString key = keyOf(r);
        if (m_settings.discovery) {
            const struct { const char *component, *object; } entities[] = {
                { "sensor", "temperature" }, { "binary_sensor", "battery" }, { "binary_sensor", "alarm" } };
            for (const auto &e : entities) {
                const QString topic = QStringLiteral("%1/%2/kelvarn_%3/%4/config")
                                          .arg(m_settings.discoveryPrefix, QLatin1String(e.component), key, QLatin1String(e.object));
                const QByteArray payload = discovery(r, key, e.component, e.object);
                if (m_retained[topic] != payload) // a name changed in the registry, or the first round
                    send(topic, payload);
            }
        }
        send(QStringLiteral("%1/%2/state").arg(m_settings.prefix, key), readingjson::line(r));
    }
}

void MqttOutput::finish(int ms)
{
    if (!m_mosq)
        return;
    QEventLoop loop;
    QTimer patience;
    patience.setSingleShot(true);
    connect(&patience, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &MqttOutput::changed, &loop, &QEventLoop::quit);
    patience.start(ms);
    // A broker still being reached (a TLS handshake) gets the time; one that was told unreachable does not.
    const auto waiting = [&] { return m_connected ? !m_inFlight.isEmpty() : !m_told; };
    while (patience.isActive() && waiting())
        loop.exec();
    if (!m_connected && !m_told)
        tell(QStringLiteral("not reached in time; the readings were not published"));
    if (m_connected) {
        send(m_settings.prefix + QStringLiteral("/status"), kOffline);
        while (patience.isActive() && waiting())
            loop.exec();
    }
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
}
