// `kelvarn-poll sensors`: the input's parts between NUL bytes are the arguments after "sensors", run
// against a small registry (two sensors of the same name among them). A refused command says why in one
// line on stderr, exits 2, and leaves the registry file as it was, with no backup made. An accepted one
// exits 0 and changes exactly what it says: an added sensor reads back with the fields given, a changed one
// with its fields replaced, a removed one is gone, every other sensor reads back as it was; the previous
// file is the backup.
#include "common/appfolder.h"
#include "common/codepage.h"
#include "fuzzcheck.h"
#include "poll/cli/pollarguments.h"
#include "poll/readings/sensorchoice.h"
#include "poll/run/pollstatus.h"
#include "registry/registrystate.h"
#include "registry/sensorbase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

namespace {

const QByteArray kRegistry
    = "<record>\r\n<uid>7</uid>\r\n<nid>17</nid>\r\n<sname>North Greenhouse</sname>\r\n"
      "<stype>Temperature</stype>\r\n<deployloc>Greenhouse 2</deployloc>\r\n</record>\r\n"
      "<record>\r\n<uid>12</uid>\r\n<nid>17</nid>\r\n<sname>Cold Store</sname>\r\n"
      "</record>\r\n"
      "<record>\r\n<uid>45</uid>\r\n<nid>5</nid>\r\n<sname>Cold Store</sname>\r\n"
      "<notes>the second of that name</notes>\r\n</record>\r\n";

const QTemporaryDir &folder()
{
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/fuzz_sensorscommand-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/fuzz_sensorscommand-XXXXXX"));
    return dir;
}

QString path(const char *name)
{
    return QDir(folder().path()).filePath(QLatin1String(name));
}

QByteArray contents(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

std::vector<SensorRecord> records(const QByteArray &file)
{
    const auto read = sensorbase::parse(file);
    FUZZ_CHECK(read.has_value());
    return *read;
}

bool same(const SensorRecord &a, const SensorRecord &b)
{
    return a.uid == b.uid && a.nid == b.nid && a.sname == b.sname && a.stype == b.stype
        && a.deployloc == b.deployloc && a.deploydate == b.deploydate && a.batterydate == b.batterydate
        && a.serialnumber == b.serialnumber && a.sensorID == b.sensorID && a.notes == b.notes;
}

// `r` with the fields the command gives, as the registry's code page keeps them.
SensorRecord edited(SensorRecord r, const QList<QPair<QString, QString>> &fields)
{
    const QList<QPair<const char *, QString SensorRecord::*>> members {
        { "uid", &SensorRecord::uid },
        { "nid", &SensorRecord::nid },
        { "name", &SensorRecord::sname },
        { "type", &SensorRecord::stype },
        { "location", &SensorRecord::deployloc },
        { "deployed", &SensorRecord::deploydate },
        { "battery-date", &SensorRecord::batterydate },
        { "serial", &SensorRecord::serialnumber },
        { "sensor-id", &SensorRecord::sensorID },
        { "notes", &SensorRecord::notes },
    };
    for (const auto &field : fields) {
        const auto m = std::find_if(members.begin(), members.end(),
                                    [&](const auto &f) { return field.first == QLatin1String(f.first); });
        FUZZ_CHECK(m != members.end());
        r.*(m->second) = codepage::decode(codepage::encode(field.second));
    }
    return r;
}

// `after` is `before` with `removed` (indexes into before) taken out and `added` put in, in any order.
bool sameSensorsBut(const std::vector<SensorRecord> &before, const std::vector<SensorRecord> &after,
                    const std::vector<int> &removed, const std::vector<SensorRecord> &added)
{
    std::vector<SensorRecord> expected;
    for (int i = 0; i < int(before.size()); ++i)
        if (std::find(removed.begin(), removed.end(), i) == removed.end())
            expected.push_back(before[std::size_t(i)]);
    expected.insert(expected.end(), added.begin(), added.end());
    if (expected.size() != after.size())
        return false;
    std::vector<bool> used(after.size(), false);
    for (const SensorRecord &e : expected) {
        bool found = false;
        for (std::size_t j = 0; j < after.size() && !found; ++j)
            if (!used[j] && same(e, after[j]))
                used[j] = found = true;
        if (!found)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FUZZ_CHECK(folder().isValid());
    QStringList arguments { QStringLiteral("sensors") };
    if (size > 0)
        for (const QByteArray &part :
             QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)).split('\0'))
            arguments << QString::fromUtf8(part);
    const QString home = folder().path();
    pollarguments::Command command = pollarguments::parse(arguments, home);
    if (const auto *m = std::get_if<pollarguments::Mistake>(&command)) {
        FUZZ_CHECK(m->text.endsWith(QLatin1String(" (see kelvarn-poll --help)")));
        return 0;
    }
    if (std::holds_alternative<pollarguments::Help>(command))
        return 0;
    auto *s = std::get_if<setup::Sensors>(&command);
    FUZZ_CHECK(s != nullptr);
    // The folder is the one given, or the data folder; the run is kept to the fuzzer's own.
    FUZZ_CHECK(s->folder == home || arguments.contains(QStringLiteral("--folder=") + s->folder)
               || arguments.contains(s->folder));
    s->folder = home;

    QFile::remove(path("sensorbase.bak"));
    {
        QFile f(path("sensorbase.txt"));
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate)
                   && f.write(kRegistry) == kRegistry.size());
    }
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    const int status = setup::sensors(*s, out, err);
    out.flush();
    err.flush();
    const std::vector<SensorRecord> before = records(kRegistry);
    const QByteArray file = contents(path("sensorbase.txt"));

    using Action = setup::Sensors::Action;
    if (status != exitcodes::kAllRead) {
        FUZZ_CHECK(status == exitcodes::kBadUsage);
        FUZZ_CHECK(errText.startsWith(QLatin1String("kelvarn-poll: "))
                   && errText.count(QLatin1Char('\n')) == 1 && errText.endsWith(QLatin1Char('\n')));
        FUZZ_CHECK(outText.isEmpty());
        FUZZ_CHECK(file == kRegistry && !QFile::exists(path("sensorbase.bak")));
        return 0;
    }
    FUZZ_CHECK(errText.isEmpty());
    if (s->action == Action::List) {
        FUZZ_CHECK(outText.count(QLatin1Char('\n')) == qsizetype(before.size()) + 1);
        FUZZ_CHECK(file == kRegistry && !QFile::exists(path("sensorbase.bak")));
        return 0;
    }
    FUZZ_CHECK(contents(path("sensorbase.bak")) == kRegistry);
    const std::vector<SensorRecord> after = records(file);
    std::vector<int> chosen;
    if (s->action != Action::Add) {
        QString why;
        const auto choice = SensorChoice::parse(s->which, &why);
        FUZZ_CHECK(choice.has_value());
        for (int i = 0; i < int(before.size()); ++i)
            if (choice->matches(before[std::size_t(i)]))
                chosen.push_back(i);
        FUZZ_CHECK(chosen.size() == 1);
    }
    switch (s->action) {
    case Action::Add: FUZZ_CHECK(sameSensorsBut(before, after, {}, { edited({}, s->fields) })); break;
    case Action::Change:
        FUZZ_CHECK(
            sameSensorsBut(before, after, chosen, { edited(before[std::size_t(chosen[0])], s->fields) }));
        break;
    case Action::Remove: FUZZ_CHECK(sameSensorsBut(before, after, chosen, {})); break;
    case Action::List: break;
    }
    return 0;
}
