// --mqtt mqtt://[user@]host[:port][/prefix]. What is accepted has a host and a prefix without wildcards,
// and, written back as an address, reads the same. What is refused says why, and the message never holds
// the password: an address with a password gives the same message whatever the password is.
#include "fuzzcheck.h"
#include "poll/output/mqttsettings.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// The password with its letters g to z (either case) each moved one on, g after z: the address reads the
// same way (no letter of a percent escape changes), only the password differs.
QString otherPassword(const QString &password)
{
    QString out = password;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u >= u'g' && u <= u'z')
            c = QChar(u == u'z' ? u'g' : char16_t(u + 1));
        else if (u >= u'G' && u <= u'Z')
            c = QChar(u == u'Z' ? u'G' : char16_t(u + 1));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QString why;
    const std::optional<MqttSettings> s = MqttSettings::parse(text, &why);

    // scheme://user:PASSWORD@...: the password runs from the user's colon to the first @.
    static const QRegularExpression withPassword(QStringLiteral("^([^:/?#]*://[^/?#@:]*:)([^/?#@]*)(@.*)$"),
                                                 QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = withPassword.match(text);
    if (m.hasMatch() && !m.captured(2).isEmpty()) {
        const QString other = otherPassword(m.captured(2));
        if (other != m.captured(2)) {
            QString whyOther;
            const auto again = MqttSettings::parse(m.captured(1) + other + m.captured(3), &whyOther);
            FUZZ_CHECK(s.has_value() == again.has_value());
            FUZZ_CHECK(why == whyOther);
        }
    }

    if (!s) {
        FUZZ_CHECK(why.startsWith(QLatin1String("--mqtt ")) && why.contains(QLatin1String(": ")));
        return 0;
    }
    FUZZ_CHECK(!s->host.isEmpty() && !s->prefix.isEmpty() && s->password.isEmpty());
    FUZZ_CHECK(!s->prefix.contains(QLatin1Char('+')) && !s->prefix.contains(QLatin1Char('#'))
               && !s->prefix.contains(QChar(0)) && !s->prefix.endsWith(QLatin1Char('/')));
    FUZZ_CHECK(s->port >= 0 && s->port <= 65535);

    QUrl url;
    url.setScheme(s->tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"));
    url.setHost(s->host);
    url.setPort(s->port);
    url.setUserName(s->user);
    url.setPath(QLatin1Char('/') + s->prefix);
    QString whyBack;
    const auto back = MqttSettings::parse(url.toString(QUrl::FullyEncoded), &whyBack);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(back->host == s->host && back->port == s->port && back->tls == s->tls && back->user == s->user
               && back->prefix == s->prefix);
    return 0;
}
