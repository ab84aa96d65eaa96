// The Prometheus textfile the poller writes, read back at its next start for the times of the last good
// readings. Readings made from the input, written, are read back by a new run with every last-good time
// as it was; and whatever file the previous run left, what a run writes from it, read by the next run,
// gives the same text again.
#include "fuzzcheck.h"
#include "poll/output/prometheusfile.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

namespace {

// In memory where the system has it: three files are written for every input.
const QTemporaryDir &folder()
{
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/fuzz_prometheus-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/fuzz_prometheus-XXXXXX"));
    return dir;
}

void put(const QString &path, const QByteArray &text)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(f.write(text) == text.size());
}

// The same sensors, read this time without success: only what the file kept can give their last-good times.
std::vector<Reading> failed(std::vector<Reading> readings)
{
    for (Reading &r : readings) {
        r.outcome = outcomes::kNoReply;
        r.battery.clear();
        r.fahrenheit.clear();
        r.celsius.clear();
    }
    return readings;
}

// Sensors named from the input's parts between \x01 bytes (name, UID, NID in turn; texts as a registry
// holds them, without line ends), each sensor once by its NID and UID (the file's key, as the registry's),
// each read well at a time of its own from 2000 to 2100.
std::vector<Reading> readingsFrom(const QByteArray &in)
{
    std::vector<Reading> out;
    QSet<QString> sensors; // each once: the file keeps one last-good time per NID and UID
    const QList<QByteArray> parts = in.split('\x01');
    auto text = [](QByteArray b) { return QString::fromLatin1(b.replace('\r', ' ').replace('\n', ' ')); };
    for (qsizetype i = 0; i + 2 < parts.size() && out.size() < 20; i += 3) {
        Reading r;
        r.name = text(parts[i]);
        r.uid = text(parts[i + 1]);
        r.nid = text(parts[i + 2]);
        const QString key = r.nid + QLatin1Char('\x01') + r.uid;
        if (sensors.contains(key))
            continue;
        sensors.insert(key);
        r.time = QDateTime::fromSecsSinceEpoch(946684800LL + (qHash(parts[i] + parts[i + 1]) % 3155760000ULL),
                                               Qt::UTC);
        r.outcome = outcomes::kOk;
        r.battery = QStringLiteral("OK");
        r.fahrenheit = QStringLiteral("50.0");
        r.celsius = QStringLiteral("10.0");
        out.push_back(r);
    }
    return out;
}

QByteArray lastGoodLines(const QByteArray &text)
{
    QByteArray out;
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith("kelvarn_last_good_reading_timestamp_seconds{"))
            out += line + '\n';
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString path = folder().filePath(QStringLiteral("kelvarn.prom"));
    const Limits limits;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(4102444800LL, Qt::UTC);

    // Written from good readings, read back by the next run.
    const std::vector<Reading> readings = readingsFrom(input);
    // The text a run writes (its write() adds only the rename into place and the flush to disk).
    const QByteArray good = PrometheusFile(QString(), limits).text(readings, start, 1.5);
    put(path, good);
    PrometheusFile second(path, limits);
    const QByteArray kept = second.text(failed(readings), start, 1.5);
    FUZZ_CHECK(lastGoodLines(kept) == lastGoodLines(good));

    // Any file left behind: what is read from it and written again reads back the same.
    put(path, input);
    const QByteArray once = PrometheusFile(path, limits).text(failed(readings), start, 1.5);
    put(path, once);
    const QByteArray twice = PrometheusFile(path, limits).text(failed(readings), start, 1.5);
    FUZZ_CHECK(twice == once);
    return 0;
}
