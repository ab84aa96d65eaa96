/*
 * Reads the poller's configuration text into Entry records. parse walks it line by line, splits
 * each at its first '=', checks the name against Keys, strips quotes with unquoted and checks flag
 * values with flagValue, stopping at the first bad line with "PATH:LINE: what". read wraps parse
 * with a size limit, and isOn tells a caller whether a flag entry turns it on.
 */
#include "poll/cli/pollconfig.h"

#include "common/safetext.h"

#include <QFile>

namespace pollconfig {

namespace {

    std::optional<bool> flagValue(const QString &text)
    {
        // Case is ignored, so Yes, ON and TRUE count; any other word, the empty value too, is
        // neither.
        const QString v = text.toLower();
        if (v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("on")
            || v == QLatin1String("1"))
            return true;
        if (v == QLatin1String("false") || v == QLatin1String("no") || v == QLatin1String("off")
            || v == QLatin1String("0"))
            return false;
        return std::nullopt;
    }

    // A value as written: bare (the rest of the line, blanks around it dropped), in double quotes (with \"
    // and \\ inside), or in single quotes (taken as it is). Nothing, with `why` set, for an unclosed quote or
    // text after the closing one.
    std::optional<QString> unquoted(const QString &text, QString *why)
    {
        // The caller has trimmed `text`, so a bare value keeps only its inner blanks, and an empty
        // value comes back as the empty string.
        if (text.isEmpty() || (text.front() != QLatin1Char('"') && text.front() != QLatin1Char('\'')))
            return text;
        const QChar quote = text.front();
        QString value;
        qsizetype i = 1;
        for (; i < text.size() && text.at(i) != quote; ++i) {
            if (quote == QLatin1Char('"') && text.at(i) == QLatin1Char('\\') && i + 1 < text.size()
                && (text.at(i + 1) == QLatin1Char('"') || text.at(i + 1) == QLatin1Char('\\')))
                ++i;
            value += text.at(i);
        }
        if (i >= text.size()) {
            *why = QStringLiteral("no closing %1").arg(quote);
            return std::nullopt;
        }
        // Comments stand only on whole lines: "x" # note is refused, while a bare value keeps a #
        // as part of its text.
        if (!text.mid(i + 1).trimmed().isEmpty()) {
            *why = QStringLiteral("text after the closing %1").arg(quote);
            return std::nullopt;
        }
        return value;
    }

} // namespace

std::optional<std::vector<Entry>> parse(const QByteArray &text, const QString &path, const Keys &keys,
                                        QString *error)
{
    std::vector<Entry> entries;
    QSet<QString> seen;
    const QList<QByteArray> lines = text.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        // trimmed also drops the \r of a file with CRLF line ends.
        const QString line = QString::fromUtf8(lines[n]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const auto bad = [&](const QString &what) {
            *error = QStringLiteral("%1:%2: %3").arg(path, QString::number(n + 1), what);
            return std::nullopt;
        };
        // The first '=' splits name from value, so "csv = a=b.csv" gives the value a=b.csv.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            return bad(QStringLiteral("not a \"name = value\" line"));
        Entry e { line.left(eq).trimmed(), {}, n + 1 };
        if (!keys.withValue.contains(e.name) && !keys.flags.contains(e.name))
            return bad(QStringLiteral("unknown setting '%1'").arg(safetext::shown(e.name)));
        QString why;
        const auto value = unquoted(line.mid(eq + 1).trimmed(), &why);
        if (!value)
            return bad(QStringLiteral("%1: %2").arg(e.name, why));
        e.value = *value;
        if (keys.flags.contains(e.name) && !flagValue(e.value))
            return bad(QStringLiteral("%1 is yes or no, not '%2'").arg(e.name, safetext::shown(e.value)));
        // Duplicates are checked after every other test, so a repeated line with a bad value
        // reports the value.
        if (seen.contains(e.name) && !keys.repeatable.contains(e.name))
            return bad(QStringLiteral("%1 is set twice").arg(e.name));
        seen.insert(e.name);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::optional<std::vector<Entry>> read(const QString &path, const Keys &keys, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    // Far more than any configuration: a path given by mistake to a huge file is not read whole.
    constexpr qint64 kMaxBytes = 1024 * 1024;
    // One byte past the limit is read to tell a file of exactly 1 MiB, which passes, from a larger
    // one.
    const QByteArray text = file.read(kMaxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    if (text.size() > kMaxBytes) {
        *error = path + QStringLiteral(": over 1 MB, not a configuration");
        return std::nullopt;
    }
    return parse(text, path, keys, error);
}

bool isOn(const Entry &e)
{
    // A value that is not a flag word counts as off.
    return flagValue(e.value).value_or(false);
}

} // namespace pollconfig
