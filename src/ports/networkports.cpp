#include "ports/networkports.h"

#include "ports/portdirectory.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace networkports {

namespace {

    struct Scheme {
        const char *name;
        Address::Protocol protocol;
        bool tls;
    };
    constexpr Scheme kSchemes[] = {
        { "rfc2217", Address::Protocol::Rfc2217, false },
        { "rfc2217s", Address::Protocol::Rfc2217, true },
        { "tcp", Address::Protocol::Tcp, false },
        { "tcps", Address::Protocol::Tcp, true },
    };

    // gensio reads its description with commas and parentheses as separators, and a path may hold either.
    QString quotedForGensio(const QString &path)
    {
        QString out = path;
        out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QLatin1Char('"') + out + QLatin1Char('"');
    }

} // namespace

QString Address::text() const
{
    QString scheme;
    for (const Scheme &s : kSchemes)
        if (s.protocol == protocol && s.tls == tls)
            scheme = QString::fromLatin1(s.name);
    // Through QUrl, so that what reads back is this address: an IPv6 host in brackets with its zone's "%"
    // escaped, and a "#", "&", "%" or blank in the CA file's path escaped, not taken for the URL's own.
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    url.setPort(port);
    if (!caFile.isEmpty())
        url.setQuery(QStringLiteral("ca=")
                     + QString::fromLatin1(QUrl::toPercentEncoding(caFile, "/,:@!$'()*;")));
    return url.toString(QUrl::FullyEncoded);
}

QString Address::gensioString(const QList<QHostAddress> &hostAddresses) const
{
    // nodelay: a command goes out at once, not held back until the far end has acknowledged the last one
    // (which it may delay by 40 ms). readbuf: what a paced reader left waiting in the socket is read in one
    // go, not a kilobyte at a time.
    QStringList to;
    for (const QHostAddress &a : hostAddresses)
        to << QStringLiteral("%1,%2,%3")
                  .arg(a.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("ipv6")
                                                                     : QStringLiteral("ipv4"),
                       a.toString(), QString::number(port));
    if (to.isEmpty())
        to << QStringLiteral("%1,%2").arg(host, QString::number(port));
    QString s = QStringLiteral("tcp(nodelay,readbuf=65536),") + to.join(QLatin1Char(','));
    if (tls) {
        // Our own side of the handshake: the far end's name checked against its certificate.
        const QString ca = caFile.isEmpty()
            ? QString()
            : QStringLiteral("CA=") + quotedForGensio(caFile) + QLatin1Char(',');
        s = QStringLiteral("ssl(%1),%2").arg(ca + QStringLiteral("mode=client"), s);
    }
    if (protocol == Protocol::Rfc2217)
        s = QStringLiteral("telnet(rfc2217,readbuf=65536),") + s;
    return s;
}

Parsed parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return { std::nullopt,
                 QStringLiteral("\"%1\" is not an address like rfc2217://host:4001").arg(trimmed) };
    const Scheme *scheme = nullptr;
    for (const Scheme &s : kSchemes)
        if (url.scheme().compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0)
            scheme = &s;
    if (!scheme)
        return { std::nullopt,
                 QStringLiteral("\"%1\": unknown kind \"%2\" (rfc2217, rfc2217s, tcp or tcps)")
                     .arg(trimmed, url.scheme()) };
    if (url.host().isEmpty())
        return { std::nullopt, QStringLiteral("\"%1\" names no host").arg(trimmed) };
    if (url.port() < 1)
        return { std::nullopt, QStringLiteral("\"%1\" names no port (host:port)").arg(trimmed) };
    // An IPv6 zone is an interface name, of the characters a URL leaves unescaped: QUrl reads a zone's
    // escapes back byte by byte, so one outside ASCII would not read back as written.
    const QString host = url.host();
    const qsizetype zone = host.indexOf(QLatin1Char('%'));
    if (zone >= 0) {
        const QStringView name = QStringView(host).mid(zone + 1);
        const auto unreserved = [](QChar c) {
            return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
                || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('~');
        };
        if (name.isEmpty() || !std::all_of(name.begin(), name.end(), unreserved))
            return { std::nullopt,
                     QStringLiteral("\"%1\": the zone after \"%\" must be an interface name").arg(trimmed) };
    }
    // The host goes into gensio's description as it stands: a comma, quote, parenthesis or backslash (an
    // IPv6 zone or an IPvFuture literal may hold them) would change what gensio reads there.
    if (std::any_of(host.begin(), host.end(), [](QChar c) {
            return c == QLatin1Char(',') || c == QLatin1Char('(') || c == QLatin1Char(')')
                || c == QLatin1Char('"') || c == QLatin1Char('\\') || c.isSpace();
        }))
        return { std::nullopt,
                 QStringLiteral("\"%1\": the host holds a character gensio cannot take").arg(trimmed) };
    if (!url.path().isEmpty() || !url.userInfo().isEmpty() || !url.fragment().isEmpty())
        return { std::nullopt,
                 QStringLiteral("\"%1\": only kind, host, port and ?ca= are understood").arg(trimmed) };
    Address a;
    a.protocol = scheme->protocol;
    a.tls = scheme->tls;
    a.host = host;
    a.port = static_cast<quint16>(url.port());
    const QUrlQuery query(url);
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key != QLatin1String("ca") || !a.tls || value.isEmpty())
            return { std::nullopt, QStringLiteral("\"%1\": only a TLS address takes ?ca=FILE").arg(trimmed) };
        a.caFile = value;
    }
    return { a, QString() };
}

QString filePath()
{
    const QString folder = PortDirectory().mapFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("network"));
}

MapFile read()
{
    MapFile map;
    const QString path = filePath();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return map;
    static const QRegularExpression line(QStringLiteral(R"(^\s*COM(\d+)\s*=\s*(\S+)\s*$)"),
                                         QRegularExpression::CaseInsensitiveOption);
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        const auto problem = [&](const QString &what) {
            map.problems << QStringLiteral("%1 line %2: %3").arg(path, QString::number(number), what);
        };
        const QRegularExpressionMatch m = line.match(text);
        const int com = m.hasMatch() ? m.captured(1).toInt() : 0;
        if (com < 1) {
            problem(QStringLiteral("expected \"COMn = rfc2217://host:port\""));
            continue;
        }
        const Parsed parsed = parse(m.captured(2));
        if (!parsed.address)
            problem(parsed.error);
        else if (map.ports.contains(com))
            problem(QStringLiteral("COM%1 is named twice; the first stands").arg(com));
        else
            map.ports.insert(com, *parsed.address);
    }
    return map;
}

std::optional<Address> addressFor(int comPort)
{
    const MapFile map = read();
    const auto it = map.ports.constFind(comPort);
    return it == map.ports.constEnd() ? std::nullopt : std::optional<Address>(*it);
}

} // namespace networkports
