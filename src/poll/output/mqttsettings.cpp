/*
 * Turns the --mqtt address into settings, or refuses it with a reason that never shows a password.
 * It refuses a malformed address, any scheme but mqtt or mqtts, a password in the address, a query
 * or fragment, and a prefix holding wildcards. The password is taken from KELVARN_MQTT_PASSWORD
 * here; readPasswordFile, called afterwards, replaces it.
 */
#include "poll/output/mqttsettings.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

std::optional<MqttSettings> MqttSettings::parse(const QString &text, QString *why)
{
    const QUrl url(text, QUrl::StrictMode);
    // A URL's user information is left out when it is shown; but what a mistyped address holds before an
    // "@" (kv:s3cret@host, the scheme left out) is no user information, and may be a password: such an
    // address is never repeated.
    const bool wellFormed
        = url.isValid() && !url.scheme().isEmpty() && text.startsWith(url.scheme() + QStringLiteral("://"));
    const bool mayHoldSecret = text.contains(QLatin1Char('@')) && !wellFormed;
    const QString shown = url.isValid() && !mayHoldSecret
        ? url.toString(QUrl::RemovePassword | QUrl::RemoveUserInfo)
        : QStringLiteral("the address");
    // Every refusal goes through here, so `why` must point somewhere whenever parse can fail.
    const auto refuse = [&](const QString &reason) -> std::optional<MqttSettings> {
        *why = QStringLiteral("--mqtt %1: %2").arg(shown, reason);
        return std::nullopt;
    };
    if (!url.isValid() || url.host().isEmpty())
        return refuse(
            QStringLiteral("not an address such as mqtt://broker.local or mqtts://user@broker:8883/site"));
    MqttSettings s;
    if (url.scheme() == QLatin1String("mqtts"))
        s.tls = true;
    else if (url.scheme() != QLatin1String("mqtt"))
        return refuse(QStringLiteral("the address starts with mqtt:// or mqtts://"));
    if (!url.password().isEmpty())
        return refuse(
            QStringLiteral("a password on the command line can be read by other users; give it with "
                           "--mqtt-password-file or KELVARN_MQTT_PASSWORD"));
    if (url.hasQuery() || url.hasFragment())
        return refuse(QStringLiteral("the address takes no ? or #: a topic prefix may not hold wildcards"));
    s.host = url.host();
    // Used only when the address names no port: 8883 under TLS, else 1883.
    s.port = url.port(s.tls ? 8883 : 1883);
    s.user = url.userName();
    const QString path = url.path();
    // A path of just "/" keeps the default prefix; "/site//" becomes "site", while "//" chops to
    // nothing and is refused.
    if (path.size() > 1) {
        s.prefix = path.mid(1);
        while (s.prefix.endsWith(QLatin1Char('/')))
            s.prefix.chop(1);
        // A NUL is refused along with the MQTT wildcards.
        static const QRegularExpression wildcard(QStringLiteral("[+#\\x00]"));
        if (s.prefix.isEmpty() || s.prefix.contains(wildcard))
            return refuse(QStringLiteral("the topic prefix may not hold + or #"));
    }
    // An unset variable leaves the password empty.
    s.password = qEnvironmentVariable("KELVARN_MQTT_PASSWORD");
    return s;
}

bool MqttSettings::readPasswordFile(const QString &path, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("--mqtt-password-file %1: %2").arg(path, file.errorString());
        return false;
    }
    // Only the first line counts; stripping both CR and LF lets a file saved with CRLF endings
    // work, and an empty file gives an empty password and still succeeds.
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    password = QString::fromUtf8(line);
    return true;
}

QString MqttSettings::broker() const
{
    return QStringLiteral("%1://%2:%3")
        .arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), host)
        .arg(port);
}
