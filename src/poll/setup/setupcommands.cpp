/*
 * Sets up a folder for the poller and edits its sensor registry from the command line, working on
 * the shared table globals::Sensors. init makes the folder, copies the packaged temperature table
 * into it when none is there, and then either writes an empty registry or loads the existing one
 * to count its entries. sensors loads the registry first; loadRegistry must run before any lookup,
 * because it points appfolder at the folder and empties the table. It then lists the entries, or
 * finds one entry, edits its fields through the member pointers in kFields, checks the result and
 * saves. A remove marks the entry by setting its unit ID to "del" before saving.
 */
#include "poll/setup/setupcommands.h"

#include "common/appfolder.h"
#include "poll/readings/sensorchoice.h"
#include "poll/run/errorline.h"
#include "poll/run/pollstatus.h"
#include "registry/registrystate.h"
#include "registry/sensorbase.h"
#include "registry/sensorrules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace setup {

namespace {

    // Both file names are relative to the folder a command names; appfolder::file and
    // QDir::filePath join them to it.
    const QString kRegistry = QStringLiteral("sensorbase.txt");
    const QString kTable = QStringLiteral("temptransfer.txt");

    // One row per editable field. kFields drives fieldOptions, fieldLabel, the edit loop in
    // sensors and the per-field checks in problemWith, so adding a row makes an option accepted,
    // labelled and checked in one place.
    struct Field {
        const char *option;
        const char *label; // as the console's editor names it
        QString SensorRecord::*member;
    };

    const Field kFields[] = {
        { "uid", "Unit ID", &SensorRecord::uid },
        { "nid", "Network ID", &SensorRecord::nid },
        { "name", "Name", &SensorRecord::sname },
        { "type", "Type", &SensorRecord::stype },
        { "location", "Deployed to", &SensorRecord::deployloc },
        { "deployed", "Date Deployed", &SensorRecord::deploydate },
        { "battery-date", "Battery Install Date", &SensorRecord::batterydate },
        { "serial", "Serial Number", &SensorRecord::serialnumber },
        { "sensor-id", "Sensor ID", &SensorRecord::sensorID },
        { "notes", "Notes", &SensorRecord::notes },
    };

    // Writes the line and returns kBadUsage, so a command can end with `return failed(...)`;
    // helpers that report their own failure drop the status.
    int failed(QTextStream &err, const QString &line)
    {
        errorLine(err, line);
        return exitcodes::kBadUsage;
    }

    // A FIFO or a device in the place of a file would hold the command in its open.
    bool usable(const QString &path, QTextStream &err)
    {
        const QFileInfo info(path);
        // A missing path passes, because the callers create it or report it as missing themselves;
        // a directory, FIFO or device is refused because isFile is false for all of them.
        if (!info.exists() || info.isFile())
            return true;
        failed(err, path + QStringLiteral(": not a regular file"));
        return false;
    }

    // The registry of `folder` into the shared table; false with a line on `err` when it cannot be read.
    bool loadRegistry(const QString &folder, QTextStream &err)
    {
        // Set first, so that appfolder::file below names the registry in this folder.
        appfolder::set(folder);
        const QString path = appfolder::file(kRegistry);
        if (!usable(path, err))
            return false;
        // Emptied before the load, so a failed or empty load leaves no entries from an earlier
        // folder.
        globals::Sensors.assign({});
        // A zero-byte file counts as an empty registry even when LoadSensorBase reports failure. A
        // missing file is an error that points the operator to init.
        if (LoadSensorBase() || (QFileInfo::exists(path) && QFileInfo(path).size() == 0))
            return true;
        failed(err,
               QFileInfo::exists(path)
                   ? path + QStringLiteral(": ") + registryLoadProblem()
                   : path + QStringLiteral(": no such file; kelvarn-poll init makes an empty registry"));
        return false;
    }

    QString describe(const SensorRecord &r)
    {
        // For example "Pump" with network 3 and unit 12 gives "Pump" (network 3, unit 12).
        return QStringLiteral("\"%1\" (network %2, unit %3)").arg(r.sname, r.nid, r.uid);
    }

    // The console's checks before it saves a sensor; an empty text when it may be saved.
    QString problemWith(const SensorRecord &r, int self)
    {
        if (!requiredFieldsValid(r.uid, r.nid, r.sname))
            return QStringLiteral(
                "the unit and network IDs must be numbers from 1 to 125, and the name not empty");
        // Stops at the first problem in kFields order. A tag or a line break inside a value would
        // change how the line-based registry file reads back.
        for (const Field &f : kFields) {
            const QString tag = sensorbase::tagIn(r.*f.member);
            if (!tag.isEmpty())
                return QStringLiteral("the %1 holds \"%2\", which the registry file uses as a tag")
                    .arg(QLatin1String(f.label), tag);
            if ((r.*f.member).contains(QLatin1Char('\n')) || (r.*f.member).contains(QLatin1Char('\r')))
                return QStringLiteral("the %1 is one line").arg(QLatin1String(f.label));
        }
        // findSameNumbers gives 0 when no entry has these numbers. `self` lets an entry being
        // changed match itself; for an add it is 0, so any match is a clash.
        const int same = findSameNumbers(r.uid, r.nid);
        if (same != 0 && same != self)
            return QStringLiteral("%1 has the same unit and network IDs")
                .arg(describe(globals::Sensors[same]));
        return {};
    }

    // The entry a name or NID:UID names; 0 with a line on `err` when none, or more than one, does.
    int find(const QString &which, QTextStream &err)
    {
        QString why;
        const auto choice = SensorChoice::parse(which, &why);
        if (!choice) {
            failed(err, why);
            return 0;
        }
        QList<int> found;
        // Registry indices run from 1 to SensorCount, which leaves 0 free to mean "none" as this
        // function's failure value.
        for (int i = 1; i <= globals::SensorCount(); ++i)
            if (choice->matches(globals::Sensors[i]))
                found.append(i);
        // Names may repeat, so only a single match is accepted; with two entries named "Boiler",
        // "Boiler" fails with "2 sensors have that name" and the operator must give NID:UID.
        if (found.size() == 1)
            return found.first();
        failed(err,
               found.isEmpty() ? QStringLiteral("%1: no such sensor in the registry").arg(which)
                               : QStringLiteral("%1: %2 sensors have that name; name one by NID:UID")
                                     .arg(which)
                                     .arg(found.size()));
        return 0;
    }

    int save(const QString &what, QTextStream &out, QTextStream &err)
    {
        // The failure text says the registry is as it was; the success text names the backup. Both
        // describe SaveSensorBase's behaviour as this message presents it.
        if (!SaveSensorBase())
            return failed(
                err, appfolder::file(kRegistry) + QStringLiteral(": not written; the registry is as it was"));
        out << what << " (" << appfolder::file(kRegistry) << ", the previous one kept as sensorbase.bak)\n";
        return exitcodes::kAllRead;
    }

    void list(QTextStream &out)
    {
        // A negative width pads on the right, so .arg("UID", -4) gives "UID " and the columns
        // left-align. A longer value is not cut and pushes the rest of its row right.
        out << QStringLiteral("%1  %2  %3  %4  %5\n")
                   .arg(QStringLiteral("UID"), -4)
                   .arg(QStringLiteral("NID"), -4)
                   .arg(QStringLiteral("Name"), -24)
                   .arg(QStringLiteral("Type"), -12)
                   .arg(QStringLiteral("Deployed to"));
        for (const SensorRecord &r : globals::Sensors.records())
            out << QStringLiteral("%1  %2  %3  %4  %5\n")
                       .arg(r.uid, -4)
                       .arg(r.nid, -4)
                       .arg(r.sname, -24)
                       .arg(r.stype, -12)
                       .arg(r.deployloc);
    }

} // namespace

QStringList fieldOptions()
{
    QStringList names;
    for (const Field &f : kFields)
        names << QLatin1String(f.option);
    return names;
}

QString fieldLabel(const QString &option)
{
    for (const Field &f : kFields)
        if (option == QLatin1String(f.option))
            return QLatin1String(f.label);
    // An option with no row comes back unchanged, so "colour" gives "colour".
    return option;
}

int init(const Init &command, QTextStream &out, QTextStream &err)
{
    const QDir folder(command.folder);
    // mkpath also succeeds when the folder already exists, which lets init run again on a prepared
    // folder.
    if (!QDir().mkpath(command.folder))
        return failed(err, command.folder + QStringLiteral(": cannot be made"));
    // The table is dealt with before the registry, so a folder that lacks the table and has no
    // packaged copy fails before any registry is written.
    const QString table = folder.filePath(kTable);
    if (!usable(table, err))
        return exitcodes::kBadUsage;
    if (!QFileInfo::exists(table)) {
        if (command.sampleTable.isEmpty())
            return failed(err,
                          table
                              + QStringLiteral(": missing, and no packaged table to copy; put the sensors' "
                                               "temperature table there"));
        if (!QFile::copy(command.sampleTable, table))
            return failed(err,
                          table + QStringLiteral(": cannot copy ") + command.sampleTable
                              + QStringLiteral(" there"));
        // Sets owner read-write and read for everyone else, whatever mode the packaged file had; a
        // failure here is not reported.
        QFile::setPermissions(table,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        out << "Copied the packaged temperature table to " << table << '\n';
    }
    const QString registry = folder.filePath(kRegistry);
    if (!usable(registry, err))
        return exitcodes::kBadUsage;
    // An existing registry is never overwritten: it is loaded only to check that it reads and to
    // count its entries.
    if (!QFileInfo::exists(registry)) {
        // Same order as loadRegistry: the folder is set and the table emptied, so what is saved is
        // an empty registry in this folder.
        appfolder::set(command.folder);
        globals::Sensors.assign({});
        if (!SaveSensorBase())
            return failed(err, registry + QStringLiteral(": cannot be written"));
        out << "Made an empty registry: " << registry << '\n';
    } else if (!loadRegistry(command.folder, err)) {
        return exitcodes::kBadUsage;
    }
    if (!command.quiet)
        out << "The registry is " << registry << " (" << globals::SensorCount()
            << (globals::SensorCount() == 1 ? " sensor" : " sensors")
            << "); add sensors with: kelvarn-poll sensors add --uid UID --nid NID --name NAME\n";
    out.flush();
    return exitcodes::kAllRead;
}

int sensors(const Sensors &command, QTextStream &out, QTextStream &err)
{
    if (!loadRegistry(command.folder, err))
        return exitcodes::kBadUsage;
    using Action = Sensors::Action;
    if (command.action == Action::List) {
        list(out);
        return exitcodes::kAllRead;
    }
    // An add always creates a new entry (index 0). Change and remove need exactly one match, and
    // find has already written why when there is none.
    const int index = command.action == Action::Add ? 0 : find(command.which, err);
    if (command.action != Action::Add && index == 0)
        return exitcodes::kBadUsage;
    if (command.action == Action::Remove) {
        // Copied before the unit ID is overwritten, so the message describes the entry as it was.
        const SensorRecord removed = globals::Sensors[index];
        globals::Sensors[index].uid = QStringLiteral("del");
        return save(QStringLiteral("Removed ") + describe(removed), out, err);
    }
    // A change starts from the stored entry, so only the fields given change; an add starts from
    // an empty record. Fields apply in the order given, so a repeated option ends with its last
    // text, and an option with no row in kFields is skipped.
    SensorRecord record = index ? globals::Sensors[index] : SensorRecord {};
    for (const auto &[option, text] : command.fields)
        for (const Field &f : kFields)
            if (option == QLatin1String(f.option))
                record.*f.member = text;
    // Checked before the capacity test and before grow, so a rejected record leaves the table as
    // it was.
    if (const QString problem = problemWith(record, index); !problem.isEmpty())
        return failed(err, QStringLiteral("%1 not saved: %2").arg(describe(record), problem));
    if (index == 0 && globals::SensorCount() >= SensorTable::kMaxCount)
        return failed(err, QStringLiteral("the registry is full (%1 sensors)").arg(SensorTable::kMaxCount));
    // grow makes room for the new entry and gives its index, which the record then fills.
    const int target = index ? index : globals::Sensors.grow();
    globals::Sensors[target] = record;
    return save((index ? QStringLiteral("Changed ") : QStringLiteral("Added ")) + describe(record), out, err);
}

} // namespace setup
