// The poller's configuration file, "name = value" lines. What is accepted holds only known names, flags
// with a yes or no, no name twice that may not repeat; written back one entry a line, each value in
// double quotes, it reads the same. What is refused names the file and the line, which is neither blank
// nor a comment, and says what is wrong.
#include "fuzzcheck.h"
#include "poll/cli/pollconfig.h"

namespace {

const pollconfig::Keys &keys()
{
    static const pollconfig::Keys k = [] {
        pollconfig::Keys keys;
        for (const char *name : { "every", "sensor", "limit", "history", "mqtt", "mqtt-password-file",
                                  "prometheus", "since", "port" })
            keys.withValue.insert(QString::fromLatin1(name));
        for (const char *name : { "json", "quiet", "no-discovery" })
            keys.flags.insert(QString::fromLatin1(name));
        keys.repeatable = { QStringLiteral("sensor"), QStringLiteral("limit") };
        return keys;
    }();
    return k;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString path = QStringLiteral("/etc/kelvarn/poll.conf");
    QString error;
    const auto entries = pollconfig::parse(text, path, keys(), &error);
    const QList<QByteArray> lines = text.split('\n');
    if (!entries) {
        FUZZ_CHECK(error.startsWith(path + QLatin1Char(':')));
        const qsizetype colon = error.indexOf(QLatin1Char(':'), path.size() + 1);
        FUZZ_CHECK(colon > path.size() + 1 && error.mid(colon).startsWith(QLatin1String(": "))
                   && error.size() > colon + 2);
        bool ok = false;
        const int line = error.mid(path.size() + 1, colon - path.size() - 1).toInt(&ok);
        FUZZ_CHECK(ok && line >= 1 && line <= lines.size());
        const QString named = QString::fromUtf8(lines[line - 1]).trimmed();
        FUZZ_CHECK(!named.isEmpty() && !named.startsWith(QLatin1Char('#')));
        return 0;
    }
    FUZZ_CHECK(error.isEmpty());
    QSet<QString> seen;
    QByteArray again;
    for (const pollconfig::Entry &e : *entries) {
        FUZZ_CHECK(keys().withValue.contains(e.name) || keys().flags.contains(e.name));
        FUZZ_CHECK(!seen.contains(e.name) || keys().repeatable.contains(e.name));
        FUZZ_CHECK(e.line >= 1 && e.line <= lines.size());
        seen.insert(e.name);
        QString quoted = e.value;
        quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('"'), QLatin1String("\\\""));
        again += e.name.toUtf8() + " = \"" + quoted.toUtf8() + "\"\n";
    }
    const auto back = pollconfig::parse(again, path, keys(), &error);
    FUZZ_CHECK(back.has_value() && back->size() == entries->size());
    for (size_t i = 0; i < entries->size(); ++i) {
        FUZZ_CHECK((*back)[i].name == (*entries)[i].name && (*back)[i].value == (*entries)[i].value);
        FUZZ_CHECK((*back)[i].line == int(i) + 1);
    }
    return 0;
}
