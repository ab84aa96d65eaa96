#include "poll/output/prometheusfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <optional>

namespace {

const QByteArray kLastGood = QByteArrayLiteral("kelvarn_last_good_reading_timestamp_seconds");

QString escaped(QString value)
{
    return value.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// A sensor's series are keyed by its network and unit numbers only: a rename does not start new series.
QString labels(const QString &nid, const QString &uid)
{
    return QStringLiteral("{nid=\"%1\",uid=\"%2\"}").arg(escaped(nid), escaped(uid));
}

QString labels(const Reading &r)
{
    return labels(r.nid, r.uid);
}

// The name, which may change, rides on the info metric, for rules and dashboards to join by NID and UID.
QString infoLabels(const Reading &r)
{
    return QStringLiteral("{nid=\"%1\",uid=\"%2\",name=\"%3\"}")
        .arg(escaped(r.nid), escaped(r.uid), escaped(r.name));
}

// The value of label `name` in a label set as written, unescaped; nothing when it has none.
std::optional<QString> labelValue(const QString &set, const QString &name)
{
    // Label after label from the brace, each quoted value taken whole: a value may itself hold `,uid="`.
    static const QRegularExpression label(
        QStringLiteral(R"re((?:^\{|\G,)([A-Za-z_][A-Za-z0-9_]*)="((?:[^"\\]|\\.)*)")re"));
    QRegularExpressionMatchIterator it = label.globalMatch(set);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1) != name)
            continue;
        QString value;
        const QString raw = m.captured(2);
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw.at(i) == QLatin1Char('\\') && i + 1 < raw.size()) {
                ++i;
                value += raw.at(i) == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : raw.at(i);
            } else {
                value += raw.at(i);
            }
        }
        return value;
    }
    return std::nullopt;
}

QByteArray number(double v)
{
    return QByteArray::number(v, 'g', 10);
}

// Samples of one metric, written under its HELP and TYPE lines.
struct Family {
    const char *name;
    const char *help;
    QByteArray samples;

    void add(const QString &labelSet, double value)
    {
        // Appended piece by piece into the one buffer: a chain of + makes a fresh array at every step.
        samples += name;
        samples += labelSet.toUtf8();
        samples += ' ';
        samples += number(value);
        samples += '\n';
    }
    QByteArray text() const
    {
        if (samples.isEmpty())
            return {};
        return QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + " gauge\n" + samples;
    }
};

} // namespace

PrometheusFile::PrometheusFile(QString path, const Limits &limits) : m_path(std::move(path)), m_limits(limits)
{
    // A FIFO would hold the run here before its first round; write() refuses anything but a regular file.
    QFile previous(m_path);
    if (!QFileInfo(m_path).isFile() || !previous.open(QIODevice::ReadOnly))
        return;
    static const QRegularExpression sample(
        QStringLiteral("^%1(\\{.*\\}) ([0-9.e+]+)$").arg(QString::fromLatin1(kLastGood)));
    // Read whole and cut at LF only (a name may hold a CR): a line at a time, QIODevice grows a 16 KB buffer
    // for each line.
    const QByteArray text = previous.readAll();
    for (qsizetype at = 0, end = 0; at < text.size(); at = end + 1) {
        end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        const auto line = QByteArrayView(text).sliced(at, end - at);
        const QRegularExpressionMatch m = sample.match(QString::fromUtf8(line).trimmed());
        if (!m.hasMatch())
            continue;
        // Keyed afresh by NID and UID, so a file written with other labels carries its times over too.
        const auto nid = labelValue(m.captured(1), QStringLiteral("nid"));
        const auto uid = labelValue(m.captured(1), QStringLiteral("uid"));
        // A time 64 bits of seconds cannot hold (1e400 reads as infinite) is no time, not a cast's guess.
        const double seconds = m.captured(2).toDouble();
        if (nid && uid && seconds >= 1 && seconds < 9.2e18)
            m_lastGood.insert(labels(*nid, *uid), static_cast<qint64>(seconds));
    }
}

QByteArray PrometheusFile::text(const std::vector<Reading> &readings, const QDateTime &start, double seconds)
{
    Family temperature { "kelvarn_temperature_celsius",
                         "Temperature of the sensor's reading, in degrees Celsius.",
                         {} };
    Family batteryLow { "kelvarn_battery_low", "1 when the sensor reported its battery LOW.", {} };
    Family readingOk { "kelvarn_reading_ok", "1 when the sensor was read in the last round.", {} };
    Family info { "kelvarn_sensor_info", "The sensor's name, by its NID and UID; always 1.", {} };
    Family lastGood { kLastGood.constData(),
                      "When the sensor was last read, in seconds since 1970; 0 when never.",
                      {} };
    Family low { "kelvarn_limit_low_celsius", "The sensor's lower limit, in degrees Celsius.", {} };
    Family high { "kelvarn_limit_high_celsius", "The sensor's upper limit, in degrees Celsius.", {} };
    Family alarm { "kelvarn_alarm", "1 when the sensor's reading is outside its limits.", {} };
    Family roundTime { "kelvarn_round_timestamp_seconds",
                       "When the last round started, in seconds since 1970.",
                       {} };
    Family roundDuration { "kelvarn_round_duration_seconds", "How long the last round took.", {} };

    for (const Reading &r : readings) {
        const QString set = labels(r);
        if (!r.celsius.isEmpty())
            temperature.add(set, r.celsius.toDouble());
        if (!r.battery.isEmpty())
            batteryLow.add(set, r.battery == QLatin1String("LOW") ? 1 : 0);
        readingOk.add(set, r.ok() ? 1 : 0);
        info.add(infoLabels(r), 1);
        if (r.ok())
            m_lastGood.insert(set, r.time.toSecsSinceEpoch());
        // A sensor never read still has a series, at 0, so "not read for an hour" holds for it too.
        lastGood.add(set, double(m_lastGood.value(set, 0)));
        if (const Limit *limit = m_limits.of(r)) {
            if (limit->low)
                low.add(set, limit->low->celsius());
            if (limit->high)
                high.add(set, limit->high->celsius());
        }
        alarm.add(set, r.alarm.isEmpty() ? 0 : 1);
    }
    roundTime.add({}, double(start.toSecsSinceEpoch()));
    roundDuration.add({}, seconds);

    QByteArray text;
    for (const Family *f : { &info, &temperature, &batteryLow, &readingOk, &lastGood, &low, &high, &alarm,
                             &roundTime, &roundDuration })
        text += f->text();
    return text;
}

bool PrometheusFile::write(const std::vector<Reading> &readings, const QDateTime &start, double seconds,
                           QString *why)
{
    const QFileInfo info(m_path);
    const bool isNew = !info.exists();
    // Renamed over a device node (as root, /dev/null) or a FIFO, the file would take its place.
    if (!isNew && !info.isFile()) {
        *why = QStringLiteral("not a regular file");
        return false;
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text(readings, start, seconds)) < 0
        || !file.commit()) {
        *why = file.errorString();
        return false;
    }
    // The node exporter runs as another user: a new file must be readable to it (the temporary file it
    // came from was private). A file that was there keeps the rights its owner gave it.
    if (isNew)
        QFile::setPermissions(m_path,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                  | QFileDevice::ReadOther);
    return true;
}
