// The map folder's `network` file, as an administrator writes it by hand. Every line that is neither blank
// nor a comment names a port or is told as a problem with its line number, never both; what a line names is
// what reading its address alone gives. Each address read, written back as the map writes it, reads the
// same; the ports written back as a file read back as the same map, with no problem. The description handed
// to gensio keeps the host and the port as the fields gensio splits it into.
#include "fuzzcheck.h"
#include "ports/networkports.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>

namespace {

// In memory where the system has it: a file is written for every input.
const QTemporaryDir &folder()
{
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/fuzz_networkaddress-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/fuzz_networkaddress-XXXXXX"));
    return dir;
}

void put(const QByteArray &text)
{
    QFile f(networkports::filePath());
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(f.write(text) == text.size());
}

bool same(const networkports::Address &a, const networkports::Address &b)
{
    return a.protocol == b.protocol && a.tls == b.tls && a.host == b.host && a.port == b.port
        && a.caFile == b.caFile;
}

// gensio's description split as gensio splits it: at commas outside parentheses and double quotes (a
// backslash in quotes takes the next character as it is).
QStringList gensioFields(const QString &s)
{
    QStringList fields { QString() };
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (quoted && c == QLatin1Char('\\') && i + 1 < s.size()) {
            fields.last() += c;
            fields.last() += s.at(++i);
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('('))
            ++depth;
        else if (!quoted && c == QLatin1Char(')'))
            --depth;
        if (!quoted && depth == 0 && c == QLatin1Char(','))
            fields.append(QString());
        else
            fields.last() += c;
    }
    FUZZ_CHECK(!quoted && depth == 0);
    return fields;
}

void checkAddress(const networkports::Address &a)
{
    FUZZ_CHECK(!a.host.isEmpty() && a.port >= 1);
    FUZZ_CHECK(a.caFile.isEmpty() || a.tls);
    const networkports::Parsed back = networkports::parse(a.text());
    FUZZ_CHECK(back.address.has_value() && back.error.isEmpty());
    FUZZ_CHECK(same(*back.address, a));

    const QStringList fields = gensioFields(a.gensioString());
    FUZZ_CHECK(fields.size() >= 3);
    FUZZ_CHECK(fields.at(fields.size() - 3) == QLatin1String("tcp(nodelay,readbuf=65536)"));
    FUZZ_CHECK(fields.at(fields.size() - 2) == a.host);
    FUZZ_CHECK(fields.last() == QString::number(a.port));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        FUZZ_CHECK(folder().isValid());
        qputenv("KELVARN_PORTS", QFile::encodeName(folder().path()));
        return true;
    }();
    (void)ready;
    // A CR only before LF, as a file from Windows has it: Qt's text mode drops a lone CR or keeps it as the
    // buffer falls, which is no reading of the file to compare with.
    QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            text[i] = ' ';
    put(text);
    const networkports::MapFile map = networkports::read();

    // The lines as the file is read: a line end is LF, its CR going with the blanks.
    QList<QByteArray> lines = text.split('\n');
    if (text.endsWith('\n'))
        lines.removeLast();
    static const QRegularExpression entry(QStringLiteral(R"(^\s*COM(\d+)\s*=\s*(\S+)\s*$)"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression problem(QStringLiteral(R"(^(.*) line (\d+): (.+)$)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    qsizetype told = 0;
    QMap<int, networkports::Address> named;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype problems
            = std::count_if(map.problems.begin(), map.problems.end(), [&](const QString &p) {
                  const QRegularExpressionMatch m = problem.match(p);
                  return m.hasMatch() && m.captured(1) == networkports::filePath()
                      && m.captured(2).toLongLong() == i + 1;
              });
        FUZZ_CHECK(problems <= 1);
        told += problems;
        const QRegularExpressionMatch m = entry.match(line);
        const int com = m.hasMatch() ? m.captured(1).toInt() : 0;
        const networkports::Parsed parsed
            = com > 0 ? networkports::parse(m.captured(2)) : networkports::Parsed {};
        const bool names = parsed.address.has_value() && !named.contains(com);
        FUZZ_CHECK(names == (problems == 0));
        if (names)
            named.insert(com, *parsed.address);
        else if (com > 0 && !parsed.address)
            FUZZ_CHECK(!parsed.error.isEmpty() && !parsed.error.contains(QLatin1Char('\n')));
    }
    FUZZ_CHECK(told == map.problems.size());
    FUZZ_CHECK(named.keys() == map.ports.keys());

    QByteArray again;
    for (auto it = map.ports.cbegin(); it != map.ports.cend(); ++it) {
        FUZZ_CHECK(same(*it, named.value(it.key())));
        checkAddress(*it);
        again += QStringLiteral("COM%1 = %2\n").arg(it.key()).arg(it->text()).toUtf8();
    }
    put(again);
    const networkports::MapFile back = networkports::read();
    FUZZ_CHECK(back.problems.isEmpty());
    FUZZ_CHECK(back.ports.keys() == map.ports.keys());
    for (auto it = map.ports.cbegin(); it != map.ports.cend(); ++it)
        FUZZ_CHECK(same(*it, back.ports.value(it.key())));
    return 0;
}
