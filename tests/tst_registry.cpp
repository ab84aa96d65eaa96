/*
 * Exercises the sensor registry end to end: the text parser and writer, loading and saving
 * sensorbase.txt with its one-generation .bak backup, filling and ordering the sensor list, and
 * the editor and Add/Edit/Delete commands as a user drives them. Each test works in its own
 * TestFolder, but globals::Sensors and globals::EditIndex persist between slots, so a test that
 * relies on the table either assigns it or loads it first. Dialogs are answered through a
 * ScriptedPrompter, which records every message and replays queued answers. The modal editor is
 * driven by withEditor, which must be called before the command that opens the editor. Failure
 * cases use file-size limits, read-only folders and a folder in the backup's place, and check that
 * both files and the table are left as they were.
 */
#include "common/processguards.h"
#include "formcontrols.h"
#include "registry/frmsensorMan.h"
#include "registry/registrycommands.h"
#include "registry/sensorbase.h"
#include "registry/sensorlist.h"
#include "registry/sensorrules.h"
#include "scriptedprompter.h"
#include "testfolder.h"

#include <QListWidget>
#include <QTimer>
#include <QtTest>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// uid|nid|sname|notes of each record
QStringList brief(const std::vector<SensorRecord> &records)
{
    QStringList out;
    for (const SensorRecord &r : records)
        out << QStringList { r.uid, r.nid, r.sname, r.notes }.join(QLatin1Char('|'));
    return out;
}

QByteArray recordText(const QString &uid, const QString &nid, const QString &name, const QString &notes = {})
{
    // Expected file bytes come from the same writer a save uses, so tests compare against the real
    // output form; the six empty initialisers leave the fields between name and notes at their
    // defaults.
    return sensorbase::format({ SensorRecord { uid, nid, name, {}, {}, {}, {}, {}, {}, notes } });
}

QStringList rows(const QListWidget &list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.item(i)->text() + QLatin1Char('=') + list.item(i)->data(Qt::UserRole).toString();
    return out;
}

// While the modal editor runs, `fill` types into it and presses its buttons.
void withEditor(const std::function<void(frmsensorMan &)> &fill)
{
    // A zero-delay timer fires only once an event loop runs, and that loop is the modal editor's,
    // opened by the command called after this; with the calls in the other order no editor would
    // be active and QVERIFY would fail. A failing QVERIFY here leaves only the lambda, not the
    // test.
    QTimer::singleShot(0, [fill] {
        auto *editor = qobject_cast<frmsensorMan *>(QApplication::activeModalWidget());
        QVERIFY(editor);
        fill(*editor);
        // Closing the editor when `fill` leaves it open ends its modal loop; without this the test
        // would hang.
        if (editor->isVisible())
            EditorControls(*editor).cmdcancel->click();
    });
}

void type(frmsensorMan &e, const QString &uid, const QString &nid, const QString &name)
{
    // Each setText replaces what an earlier call typed, so a second call within one editor session
    // overwrites the first entry.
    EditorControls(e).txtUID->setText(uid);
    EditorControls(e).txtNID->setText(nid);
    EditorControls(e).txtname->setText(name);
}

} // namespace

// QtTest runs these private slots in declaration order; a slot named with "_data" supplies the
// rows for the slot of the same name without it.
class TestRegistry : public QObject {
    Q_OBJECT
private slots:
    void reader_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("records");
        QTest::newRow("written form")
            << recordText("7", "17", "North", "n") << QStringList { "7|17|North|n" };
        QTest::newRow("no </record>, blank and unknown lines ignored")
            << QByteArray("<record>\r\n\r\n<uid>7</uid>\r\nrubbish\r\n<record>\r\n<uid>8</uid>\r\n")
            << QStringList { "7|||", "8|||" };
        QTest::newRow("tags before the first record ignored")
            << QByteArray("<uid>1</uid>\r\n<record>\r\n<nid>2</nid>\r\n") << QStringList { "|2||" };
        QTest::newRow("case differs: not a tag")
            << QByteArray("<record>\r\n<UID>7</UID>\r\n<Sname>x</Sname>\r\n") << QStringList { "|||" };
        QTest::newRow("text around the tags ignored")
            << QByteArray("<record>\r\n   <nid>17</nid> trailing\r\n") << QStringList { "|17||" };
        QTest::newRow("empty value keeps the earlier one")
            << QByteArray("<record>\r\n<uid>7</uid>\r\n<uid></uid>\r\n") << QStringList { "7|||" };
        QTest::newRow("repeated tag replaces")
            << QByteArray("<record>\r\n<uid>7</uid>\r\n<uid>9</uid>\r\n") << QStringList { "9|||" };
        QTest::newRow("record and field on one line")
            << QByteArray("<record><uid>5</uid>\r\n") << QStringList { "5|||" };
        // Though nid appears first on the line, only uid is taken: each line is matched against a
        // fixed order of tags and the first tag found is the only field read.
        QTest::newRow("two fields on a line: the first in table order")
            << QByteArray("<record>\r\n<nid>2</nid><uid>1</uid>\r\n") << QStringList { "1|||" };
        // "<uid>7" has no closing tag, and on the next line the closing tag comes before the
        // opening one, so neither yields a value.
        QTest::newRow("no closing tag, or closing before opening")
            << QByteArray("<record>\r\n<uid>7\r\n</nid><nid>3\r\n") << QStringList { "|||" };
        // The value runs from after <uid> up to </uid>, so a closing tag of another field stays
        // inside it.
        QTest::newRow("a value holding a closing tag keeps it")
            << QByteArray("<record>\r\n<uid>7</nid></uid>\r\n") << QStringList { "7</nid>|||" };
        // "<nid>3" lacks </nid>, so nid stays empty; the sname value stops at the first </sname>,
        // giving "a".
        QTest::newRow("a field closed by another field's tag is no value")
            << QByteArray("<record>\r\n<nid>3</uid>\r\n<sname>a</sname></sname>\r\n")
            << QStringList { "||a|" };
        // The notes text contains "<sname>", which comes earlier in the tag order than notes, so
        // the line is read as an sname field with no closing tag and nothing is stored.
        QTest::newRow("notes holding an earlier tag lose their value")
            << QByteArray("<record>\r\n<notes>see <sname> here</notes>\r\n") << QStringList { "|||" };
        QTest::newRow("deleted record loads")
            << QByteArray("<record>\r\n<uid>del</uid>\r\n<nid>1</nid>\r\n<sname>Gone</sname>\r\n")
            << QStringList { "del|1|Gone|" };
        QTest::newRow("bare CR line ends")
            << QByteArray("<record>\r<uid>4</uid>\r") << QStringList { "4|||" };
        QTest::newRow("empty file") << QByteArray() << QStringList {};
    }
    void reader()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, records);
        // parse returns an empty result on failure, tested as false; on success it holds the
        // records in file order.
        const auto parsed = sensorbase::parse(file);
        QVERIFY(parsed);
        QCOMPARE(brief(*parsed), records);
    }

    void readerLimits()
    {
        // A closing tag beyond position 32767 fails the whole load.
        QVERIFY(!sensorbase::parse("<record>\r\n<notes>" + QByteArray(32800, 'x') + "</notes>\r\n"));
        QVERIFY(sensorbase::parse("<record>\r\n<notes>" + QByteArray(32700, 'x') + "</notes>\r\n"));
        // 32768 opening tags mean one record too many; one fewer parses to exactly 32767 records.
        QVERIFY(!sensorbase::parse(QByteArray("<record>\r\n").repeated(32768)));
        QCOMPARE(sensorbase::parse(QByteArray("<record>\r\n").repeated(32767))->size(), size_t(32767));
    }

    void loadKeepsTableWhenFileMissingOrBroken()
    {
        TestFolder folder;
        globals::Sensors.assign({ SensorRecord { "1", "1", "Kept" } });
        // No file has been written in this folder yet, so the load fails.
        QVERIFY(!LoadSensorBase());
        folder.write("sensorbase.txt", QByteArray("<record>\r\n").repeated(32768));
        QVERIFY(!LoadSensorBase());
        // Neither failed load touched the table set before them.
        QCOMPARE(brief(globals::Sensors.records()), QStringList { "1|1|Kept|" });
    }

    // An unedited registry comes out byte for byte as it went in, whatever 8-bit text it holds.
    void byteIdenticalRoundTrip()
    {
        TestFolder folder;
        // Bytes as an older machine wrote them, two the code page leaves undefined among them.
        const QByteArray file = "<record>\r\n<uid>7</uid>\r\n<sname>Caf\xe9 \x93quoted\x94 "
                                "\x81\x8f\xff</sname>\r\n<notes> two  blanks </notes>\r\n</record>\r\n";
        // The writer's own form of the parsed file is what gets loaded and saved, so the test
        // checks the load-save round trip rather than how tolerant the parser is.
        const QByteArray canonical = sensorbase::format(*sensorbase::parse(file));
        folder.write("sensorbase.txt", canonical);
        QVERIFY(LoadSensorBase());
        // The expected text shows the bytes with no character in the code page coming back as the
        // control characters of the same code, which lets the save write those bytes back
        // unchanged.
        QCOMPARE(globals::Sensors[1].sname, QStringLiteral("Café “quoted” \u0081\u008fÿ"));
        QVERIFY(SaveSensorBase());
        QCOMPARE(folder.read("sensorbase.txt"), canonical);
        // The save moved the loaded file into the backup before writing, so both hold the same
        // bytes.
        QCOMPARE(folder.read("sensorbase.bak"), canonical);
    }

    void saveRotatesOneGeneration()
    {
        TestFolder folder;
        folder.write("sensorbase.bak", "old backup");
        // No registry file yet: it is created, the backup is left alone.
        globals::Sensors.assign({ SensorRecord { "1", "2", "A" } });
        QVERIFY(SaveSensorBase());
        // With no registry file to rotate, the existing backup is left in place.
        QCOMPARE(folder.read("sensorbase.bak"), QByteArray("old backup"));
        const QByteArray first = folder.read("sensorbase.txt");
        QCOMPARE(first, recordText("1", "2", "A"));

        globals::Sensors.assign({ SensorRecord { "1", "2", "A" }, SensorRecord { "3", "4", "B" } });
        QVERIFY(SaveSensorBase());
        // The second save moves the previous registry into the backup, replacing the old one.
        QCOMPARE(folder.read("sensorbase.bak"), first);
        QCOMPARE(folder.read("sensorbase.txt").count("<record>"), 2);
        // Exactly two files match afterwards, so no temporary file is left behind.
        QCOMPARE(QDir(folder.dir.path()).entryList({ "sensorbase*" }, QDir::Files),
                 (QStringList { "sensorbase.bak", "sensorbase.txt" }));
    }

    void saveDropsDeletedAndClosesUp()
    {
        TestFolder folder;
        globals::Sensors.assign({ SensorRecord { "1", "1", "A" }, SensorRecord { "del", "2", "B" },
                                  SensorRecord { "3", "3", "C" } });
        QVERIFY(SaveSensorBase());
        // Records whose uid is "del" leave both the file and the table, and the later ones close
        // up: C moves from index 3 to 2.
        QCOMPARE(brief(globals::Sensors.records()), (QStringList { "1|1|A|", "3|3|C|" }));
        QCOMPARE(folder.read("sensorbase.txt"), recordText("1", "1", "A") + recordText("3", "3", "C"));

        // The only sensor deleted: an empty file of 0 bytes.
        globals::Sensors.assign({ SensorRecord { "del", "1", "A" } });
        QVERIFY(SaveSensorBase());
        // Only a deleted record was left, so the table ends empty while the file still exists with
        // 0 bytes.
        QCOMPARE(globals::SensorCount(), qint16(0));
        QVERIFY(folder.exists("sensorbase.txt"));
        QCOMPARE(folder.read("sensorbase.txt").size(), 0);
    }

    // A save that fails part-way (here: the file size limit, as on a full disk) leaves both files and the
    // table as they were.
    // A save keeps the registry's permissions, and through a symbolic link writes the shared file it names,
    // leaving the link in place.
    void saveKeepsAccessAndLinks()
    {
        TestFolder folder;
        const auto shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
            | QFileDevice::WriteGroup | QFileDevice::ReadOther;
        folder.write("sensorbase.txt", recordText("1", "1", "Old"));
        QVERIFY(QFile::setPermissions(folder.path("sensorbase.txt"), shared));
        globals::Sensors.assign({ SensorRecord { "2", "2", "New" } });
        QVERIFY(SaveSensorBase());
        // Reads the permission bits straight from stat, since Qt's permission flags do not map one
        // to one onto the mode bits.
        auto mode = [](const QString &path) {
            struct stat st { };
            ::stat(QFile::encodeName(path).constData(), &st);
            return st.st_mode & 0777;
        };
        // 0664 is the owner, group and other bits set in `shared`; the group write bit survives
        // the save.
        QCOMPARE(mode(folder.path("sensorbase.txt")), 0664u);

        QVERIFY(QDir(folder.dir.path()).mkdir("shared"));
        const QString target = folder.path("shared/registry.txt");
        folder.write("shared/registry.txt", recordText("3", "3", "Shared"));
        QVERIFY(QFile::setPermissions(target, shared));
        QFile::remove(folder.path("sensorbase.txt"));
        // The registry name now is a symbolic link to a file in another folder, loaded through the
        // link next.
        QVERIFY(QFile::link(target, folder.path("sensorbase.txt")));
        QVERIFY(LoadSensorBase());
        globals::Sensors.assign({ SensorRecord { "4", "4", "Linked" } });
        QVERIFY(SaveSensorBase());
        QVERIFY(QFileInfo(folder.path("sensorbase.txt")).isSymLink());
        QCOMPARE(folder.read("shared/registry.txt"), recordText("4", "4", "Linked"));
        // The backup is made in the registry's folder and holds the link target's previous
        // contents.
        QCOMPARE(folder.read("sensorbase.bak"), recordText("3", "3", "Shared"));
        QCOMPARE(mode(target), 0664u);
        // Nothing besides the target is written in the shared folder: no backup and no temporary
        // file.
        QCOMPARE(QDir(folder.path("shared")).entryList(QDir::Files), QStringList { "registry.txt" });
    }

    // A registry edited on Linux (LF line ends) reads as it should; one that breaks the format's limits
    // is reported once and never written over or rotated.
    void unreadableRegistryIsKept_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("problem");
        QByteArray big;
        // 32768 records, one more than a qint16 count can hold.
        for (int i = 0; i < 32768; ++i)
            big += "<record>\r\n<uid>1</uid>\r\n</record>\r\n";
        QTest::newRow("more than 32767 records") << big << "it holds more than 32767 sensors";
        QTest::newRow("tag beyond column 32767")
            << QByteArray("<record>\r\n<notes>" + QByteArray(33000, 'n') + "</notes>\r\n</record>\r\n")
            << "a line is longer than 32767 characters";
    }
    void unreadableRegistryIsKept()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, problem);
        TestFolder folder;
        folder.write("sensorbase.txt", file);
        folder.write("sensorbase.bak", "backup");
        QVERIFY(!LoadSensorBase());
        // The load reports why it failed, and the reason stays available after the load returns.
        QCOMPARE(registryLoadProblem(), problem);
        globals::Sensors.assign({ SensorRecord { "5", "5", "Added" } });
        // A second save is refused as well, so the refusal holds for as long as the problem does,
        // not just once.
        QVERIFY(!SaveSensorBase());
        QVERIFY(!SaveSensorBase());
        QCOMPARE(folder.read("sensorbase.txt"), file);
        // Both files are still byte for byte as written, even though the table was changed to
        // "Added".
        QCOMPARE(folder.read("sensorbase.bak"), QByteArray("backup"));

        // The operator moves the file away: the next start works as ever.
        QFile::remove(folder.path("sensorbase.txt"));
        // With the file gone the load fails for lack of a file, but the stored problem is cleared
        // and saving works again.
        QVERIFY(!LoadSensorBase());
        QVERIFY(registryLoadProblem().isEmpty());
        QVERIFY(SaveSensorBase());
    }

    void lfLineEnds()
    {
        TestFolder folder;
        QByteArray text = recordText("1", "2", "First") + recordText("3", "4", "Second", "note");
        // Turns every CR LF from the writer into a bare LF, as a Linux editor would save it.
        text.replace("\r\n", "\n");
        folder.write("sensorbase.txt", text);
        QVERIFY(LoadSensorBase());
        QCOMPARE(brief(globals::Sensors.records()), QStringList({ "1|2|First|", "3|4|Second|note" }));
        QVERIFY(SaveSensorBase());
        // The save writes CR LF, whatever line ends the loaded file had.
        QVERIFY(folder.read("sensorbase.txt").contains("<sname>Second</sname>\r\n")); // written with CR LF
    }

    // Pasted line breaks become blanks; a field holding a tag of the file is refused by name.
    void editorFieldsStayOneLine()
    {
        TestFolder folder;
        ScriptedPrompter prompter;
        QListWidget list;
        // EditIndex 0 opens the editor for a new sensor, with empty fields.
        globals::EditIndex = 0;
        withEditor([&](frmsensorMan &e) {
            type(e, "1", "1", "Pump");
            EditorControls(e).txtnotes->setText("Mounted 2 m up.\r\nKey at the gate house.");
            QCOMPARE(EditorControls(e).txtnotes->text(),
                     QStringLiteral("Mounted 2 m up.  Key at the gate house."));
            EditorControls(e).txtdeployloc->setText("</record>\r\n<record>\r\n<sname>Ghost");
            EditorControls(e).cmdSave->click();
            QCOMPARE(
                prompter.texts().last(),
                QStringLiteral("The Deployed to field holds \"</record>\", which the sensor registry uses as "
                               "a tag. Please change that field."));
            // The refused save writes nothing at all.
            QVERIFY(!folder.exists("sensorbase.txt"));
            EditorControls(e).txtdeployloc->setText("north wall");
            EditorControls(e).cmdSave->click();
        });
        // A null owner is accepted; the editor still runs as the active modal widget.
        registrycommands::cmdUAdd_Click(&list, nullptr);
        QVERIFY(LoadSensorBase());
        QCOMPARE(brief(globals::Sensors.records()),
                 QStringList { "1|1|Pump|Mounted 2 m up.  Key at the gate house." });
    }

    // The program itself survives the file-size limit: the save fails, both files stay as they were.
    void fileSizeLimitDoesNotKill()
    {
        TestFolder folder;
        folder.write("sensorbase.txt", recordText("1", "1", "Current"));
        // 200 records with a 40-character name hold at least 8000 bytes of names, well over the
        // 4096-byte limit set below.
        globals::Sensors.assign(std::vector<SensorRecord>(200, SensorRecord { "2", "2", QString(40, 'x') }));
        const pid_t child = fork();
        if (child == 0) {
            // Restores the default action for SIGXFSZ, which ends the process when a write passes
            // the limit, so the child starts as a fresh program would.
            std::signal(SIGXFSZ, SIG_DFL); // as a fresh program starts
            processguards::ignoreFileSizeSignal();
            rlimit small {};
            getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = 4096;
            // Only the child's limit changes; the test process keeps its own.
            setrlimit(RLIMIT_FSIZE, &small);
            // Exit 0 means the save failed as it should, 1 that it wrongly succeeded; death by a
            // signal is caught by WIFEXITED below.
            _exit(SaveSensorBase() ? 1 : 0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status), "killed by a signal");
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(folder.read("sensorbase.txt"), recordText("1", "1", "Current"));
    }

    void failedSaveTouchesNothing()
    {
        TestFolder folder;
        folder.write("sensorbase.txt", recordText("1", "1", "Current"));
        folder.write("sensorbase.bak", recordText("1", "1", "Backup"));
        std::vector<SensorRecord> big(200, SensorRecord { "2", "2", QString(40, 'x') });
        // A record marked deleted, placed last, shows whether a failed save still removes marked
        // records.
        big.push_back(SensorRecord { "del", "9", "Marked" });
        globals::Sensors.assign(big);

        processguards::ignoreFileSizeSignal();
        rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool saved = SaveSensorBase();
        // The old limit is restored straight after the save, before any assertion can leave the
        // slot early with the small limit still in force.
        setrlimit(RLIMIT_FSIZE, &old);

        QVERIFY(!saved);
        QCOMPARE(folder.read("sensorbase.txt"), recordText("1", "1", "Current"));
        QCOMPARE(folder.read("sensorbase.bak"), recordText("1", "1", "Backup"));
        QCOMPARE(globals::SensorCount(), qint16(201));
        // The record marked "del" is still at index 201: marked records are dropped only when the
        // save succeeds.
        QCOMPARE(globals::Sensors[201].uid, QStringLiteral("del"));
        // Still exactly two files, so the failed save left no temporary file.
        QCOMPARE(QDir(folder.dir.path()).entryList({ "sensorbase*" }, QDir::Files).size(), 2);
    }

    void listSortedWithItemData()
    {
        TestFolder folder;
        globals::Sensors.assign({ SensorRecord { "1", "1", "beta" }, SensorRecord { "2", "1", "Alpha" },
                                  SensorRecord { "3", "1", "alpha" }, SensorRecord { "4", "1", "Gamma" } });
        QListWidget list;
        FillSensorList(&list);
        // Without regard to case; equal names keep the table's order.
        QCOMPARE(rows(list), (QStringList { "Alpha=2", "alpha=3", "beta=1", "Gamma=4" }));
        QCOMPARE(list.currentRow(), 0);
        // The first row, Alpha, holds table index 2; selectedSensorIndex returns the data of the
        // selected row.
        QCOMPARE(selectedSensorIndex(&list), 2);

        // Filled again, as after a save: fewer rows, then more, each time the table's rows and the first
        // one selected, whatever row was selected before.
        list.setCurrentRow(3);
        globals::Sensors.assign({ SensorRecord { "5", "1", "Delta" }, SensorRecord { "6", "1", "charlie" },
                                  SensorRecord { "7", "1", "Bravo" } });
        FillSensorList(&list);
        QCOMPARE(rows(list), (QStringList { "Bravo=3", "charlie=2", "Delta=1" }));
        QCOMPARE(list.selectedItems().size(), 1);
        QCOMPARE(selectedSensorIndex(&list), 3);
        list.setCurrentRow(2);
        globals::Sensors.assign({ SensorRecord { "8", "1", "echo" }, SensorRecord { "5", "1", "Delta" },
                                  SensorRecord { "6", "1", "charlie" }, SensorRecord { "7", "1", "Bravo" },
                                  SensorRecord { "9", "1", "alpha" } });
        FillSensorList(&list);
        QCOMPARE(rows(list), (QStringList { "alpha=5", "Bravo=4", "charlie=3", "Delta=2", "echo=1" }));
        QCOMPARE(list.selectedItems().size(), 1);
        QCOMPARE(selectedSensorIndex(&list), 5);
        // A row the fill did not make is not taken for one of its own.
        list.addItem(QStringLiteral("stray"));
        FillSensorList(&list);
        QCOMPARE(rows(list), (QStringList { "alpha=5", "Bravo=4", "charlie=3", "Delta=2", "echo=1" }));

        globals::Sensors.assign({});
        FillSensorList(&list);
        QCOMPARE(list.count(), 0);
        // With no rows, the selected index is 0, below every 1-based table index.
        QCOMPARE(selectedSensorIndex(&list), 0);
    }

    // The order of the rows: names case-folded (outside ASCII too), compared by their character codes,
    // a name before the longer ones it begins, equal names in table order.
    void listOrder_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("letters fold down, not up")
            << QStringList { "Z", "[", "a" } << QStringList { "[=2", "a=3", "Z=1" };
        QTest::newRow("prefix, blank, empty name")
            << QStringList { "ab", "", "A", "a b" } << QStringList { "=2", "A=3", "a b=4", "ab=1" };
        QTest::newRow("accented after plain, folded among themselves")
            << QStringList { "Émile", "emma", "Zed", "éclair" }
            << QStringList { "emma=2", "Zed=3", "éclair=4", "Émile=1" };
        QTest::newRow("plain and accented names share a folded start")
            << QStringList { "ÅSA", "ASB", "åsa" } << QStringList { "ASB=2", "ÅSA=1", "åsa=3" };
        QTest::newRow("names alike over their first eight characters")
            << QStringList { "Boiler house north 2", "boiler house north 10", "Boiler house north 1",
                             "BOILER HOUSE NORTH 1", "Cold" }
            << QStringList { "Boiler house north 1=3", "BOILER HOUSE NORTH 1=4", "boiler house north 10=2",
                             "Boiler house north 2=1", "Cold=5" };
        QTest::newRow("a start every name shares")
            << QStringList { "Sensor 12345", "sensor 1234", "Sensor 12344", "Sensor 1234", "SENSOR 12345" }
            << QStringList { "sensor 1234=2", "Sensor 1234=4", "Sensor 12344=3", "Sensor 12345=1",
                             "SENSOR 12345=5" };
        QTest::newRow("a NUL after a shorter name's end")
            << QStringList { QString::fromLatin1("ab\0", 3), "ab", QString::fromLatin1("ab\0\0c", 5), "ab" }
            << QStringList { "ab=2", "ab=4", QString::fromLatin1("ab\0=1", 5),
                             QString::fromLatin1("ab\0\0c=3", 7) };
        QTest::newRow("sigmas fold alike: table order")
            << QStringList { "ς", "Σ", "σ" } << QStringList { "ς=1", "Σ=2", "σ=3" };
    }
    void listOrder()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, rows);
        std::vector<SensorRecord> records;
        for (const QString &name : names)
            records.push_back(SensorRecord { "1", "1", name });
        globals::Sensors.assign(records);
        QListWidget list;
        FillSensorList(&list);
        // The leading :: picks the helper function, hidden inside this slot by the fetched `rows`
        // column.
        QCOMPARE(::rows(list), rows);
    }

    // The editor's validation and duplicate test, on numeric values.
    void requiredFields_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("nid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("125 passes") << "125"
                                    << "125"
                                    << "x" << true;
        QTest::newRow("1 passes") << "1"
                                  << "1"
                                  << "x" << true;
        QTest::newRow("126 refused") << "126"
                                     << "1"
                                     << "x" << false;
        QTest::newRow("nid 126 refused") << "1"
                                         << "126"
                                         << "x" << false;
        QTest::newRow("0 refused") << "0"
                                   << "1"
                                   << "x" << false;
        QTest::newRow("no number refused") << "abc"
                                           << "1"
                                           << "x" << false;
        QTest::newRow("empty name refused") << "1"
                                            << "1"
                                            << "" << false;
        QTest::newRow("blank name passes") << "1"
                                           << "1"
                                           << "   " << true;
        QTest::newRow("negative passes") << "-5"
                                         << "1"
                                         << "x" << true;
        QTest::newRow("fraction passes") << "1.5"
                                         << "2"
                                         << "x" << true;
        QTest::newRow("digits then letters") << "12a"
                                             << "3"
                                             << "x" << true;
    }
    void requiredFields()
    {
        QFETCH(QString, uid);
        QFETCH(QString, nid);
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(requiredFieldsValid(uid, nid, name), valid);
    }

    // Add, Edit and Delete through the windows: messages, the file, its backup and the list.
    void addEditDelete()
    {
        TestFolder folder;
        ScriptedPrompter prompter;
        QListWidget list;
        QWidget owner;

        // Edit and Delete with nothing registered.
        registrycommands::cmdUEdit_Click(&list, &owner);
        registrycommands::cmdUdel_Click(&list);
        // Edit with an empty table says so; Delete with nothing selected asks for a selection
        // instead.
        QCOMPARE(prompter.texts(),
                 (QStringList { "No Sensors are currently listed.  Choose Add to add a sensor.",
                                "Please Select a Sensor from the Sensor List" }));
        QCOMPARE(prompter.asked[0].title, QStringLiteral("Edit Sensor"));
        QCOMPARE(prompter.asked[0].icon, Prompter::Icon::Exclamation);
        QCOMPARE(prompter.asked[1].title, QStringLiteral("Delete Sensor"));
        prompter.asked.clear();

        // Add: an invalid entry first, then a good one.
        withEditor([&](frmsensorMan &e) {
            QCOMPARE(EditorControls(e).lbltitle->text(), QStringLiteral("Add Sensor"));
            QCOMPARE(e.windowTitle(), QStringLiteral("Sensor Setup"));
            QVERIFY(EditorControls(e).lblnamehelp->text().startsWith(
                "The UID, NID and Name Fields are required entries.  The Name Field is used to  refer"));
            type(e, "126", "1", "North");
            // 126 fails validation, so the editor stays open with the typed text for a second try.
            EditorControls(e).cmdSave->click();
            QVERIFY(e.isVisible());
            type(e, "7", "17", "North");
            EditorControls(e).txtnotes->setText(" spaced ");
            EditorControls(e).cmdSave->click();
            QVERIFY(!e.isVisible());
        });
        registrycommands::cmdUAdd_Click(&list, &owner);
        QCOMPARE(prompter.texts(),
                 QStringList { "Please check to ensure that the required Fields have a Valid Entry." });
        QCOMPARE(prompter.asked[0].title, QStringLiteral("Kelvarn Control"));
        // Notes keep their leading and trailing blanks in the file.
        QCOMPARE(folder.read("sensorbase.txt"), recordText("7", "17", "North", " spaced "));
        // The first save had no registry file to rotate, so no backup exists yet.
        QVERIFY(!folder.exists("sensorbase.bak"));
        prompter.asked.clear();

        // Same numbers with other texts: refused while adding.
        withEditor([&](frmsensorMan &e) {
            // 007 and 17.0 compare as the numbers 7 and 17, so this duplicates North despite
            // different text.
            type(e, "007", "17.0", "Other");
            EditorControls(e).cmdSave->click();
            QVERIFY(e.isVisible());
            type(e, "8", "17", "alpha");
            EditorControls(e).cmdSave->click();
        });
        registrycommands::cmdUAdd_Click(&list, &owner);
        QCOMPARE(prompter.texts(),
                 QStringList { "A Sensor with the same UID/NID combination already Exists.  Can't Save." });
        QCOMPARE(prompter.asked[0].icon, Prompter::Icon::Critical);
        QCOMPARE(rows(list), (QStringList { "alpha=2", "North=1" }));
        // The second save rotated the first file into the backup.
        QCOMPARE(folder.read("sensorbase.bak"), recordText("7", "17", "North", " spaced "));
        prompter.asked.clear();

        // Edit the selected row (alpha) to the numbers of North: accepted; the title still says Add.
        withEditor([&](frmsensorMan &e) {
            QCOMPARE(EditorControls(e).lbltitle->text(), QStringLiteral("Add Sensor"));
            // After the add, the first row is selected, and Edit loads that record into the
            // editor.
            QCOMPARE(EditorControls(e).txtname->text(), QStringLiteral("alpha"));
            type(e, "7", "17", "Zulu");
            EditorControls(e).cmdSave->click();
            QVERIFY(!e.isVisible());
        });
        registrycommands::cmdUEdit_Click(&list, &owner);
        // No message at all: giving an edited record another record's numbers is not checked as a
        // duplicate.
        QVERIFY(prompter.asked.isEmpty());
        QCOMPARE(rows(list), (QStringList { "North=1", "Zulu=2" }));

        // Add after Edit opens empty; Cancel and the close box store nothing.
        const QByteArray before = folder.read("sensorbase.txt");
        withEditor([&](frmsensorMan &e) {
            QVERIFY(EditorControls(e).txtUID->text().isEmpty());
            QVERIFY(EditorControls(e).txtname->text().isEmpty());
            // The editor is left open, so withEditor clicks Cancel.
            type(e, "9", "9", "Never");
        });
        registrycommands::cmdUAdd_Click(&list, &owner);
        withEditor([&](frmsensorMan &e) {
            type(e, "9", "9", "Never");
            e.close();
        });
        registrycommands::cmdUEdit_Click(&list, &owner);
        QCOMPARE(folder.read("sensorbase.txt"), before);
        // Still two sensors: neither Cancel nor the close box counted an entry.
        QCOMPARE(globals::SensorCount(), qint16(2));

        // Delete: the default answer (Cancel) changes nothing; Yes removes North.
        registrycommands::cmdUdel_Click(&list);
        QCOMPARE(
            prompter.asked.last().text,
            QStringLiteral(
                "You've selected sensor: North for Removal.  Are you Sure you want to delete this Sensor?"));
        QCOMPARE(prompter.asked.last().icon, Prompter::Icon::Question);
        QCOMPARE(prompter.asked.last().buttons, Prompter::Buttons::YesNoCancel);
        // Default button index 2 counts from zero across Yes, No, Cancel.
        QCOMPARE(prompter.asked.last().defaultButton, 2);
        QCOMPARE(folder.read("sensorbase.txt"), before);
        prompter.answers.enqueue(Prompter::Answer::Yes);
        registrycommands::cmdUdel_Click(&list);
        QCOMPARE(rows(list), QStringList { "Zulu=1" });
        QCOMPARE(folder.read("sensorbase.txt"), recordText("7", "17", "Zulu"));
        // The backup holds the registry as it was before the delete, with North in it.
        QCOMPARE(folder.read("sensorbase.bak"), before);
    }

    // A failed save keeps the editor open with the typed texts and the new entry counted.
    // The disk fills during Save and Delete: each says so, both files stay byte for byte, and a restart
    // finds the whole registry.
    void fullDiskDuringSaveAndDelete()
    {
        TestFolder folder;
        ScriptedPrompter prompter;
        QListWidget list;
        QWidget owner;
        QByteArray registry;
        for (int i = 1; i <= 40; ++i)
            registry
                += recordText(QString::number(i), "1", QStringLiteral("Sensor %1").arg(i), QString(60, 'n'));
        folder.write("sensorbase.txt", registry);
        folder.write("sensorbase.bak", "backup");
        QVERIFY(LoadSensorBase());
        FillSensorList(&list);

        processguards::ignoreFileSizeSignal();
        rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit full = old;
        full.rlim_cur = 1024; // far less than the registry
        QVERIFY(setrlimit(RLIMIT_FSIZE, &full) == 0);
        withEditor([&](frmsensorMan &e) {
            type(e, "99", "1", "New");
            // The save fails, so the editor stays open and withEditor closes it with Cancel.
            EditorControls(e).cmdSave->click();
        });
        registrycommands::cmdUAdd_Click(&list, &owner);
        // Delete works on the selected row, so one is chosen first.
        list.setCurrentRow(0);
        prompter.answers.enqueue(Prompter::Answer::Yes);
        registrycommands::cmdUdel_Click(&list);
        // The limit is restored before any assertion, so an early exit from the slot cannot leave
        // it in place.
        setrlimit(RLIMIT_FSIZE, &old);

        QCOMPARE(prompter.texts().first(), QStringLiteral("Sensor Not Stored"));
        QCOMPARE(prompter.texts().last(), QStringLiteral("Sensor Not Deleted"));
        QCOMPARE(folder.read("sensorbase.txt"), registry);
        QCOMPARE(folder.read("sensorbase.bak"), QByteArray("backup"));
        QCOMPARE(QDir(folder.dir.path()).entryList({ "sensorbase*" }, QDir::Files).size(), 2);
        // Emptying the table and loading again shows the file on disk still holds all 40 sensors.
        globals::Sensors.assign({});
        QVERIFY(LoadSensorBase());
        QCOMPARE(globals::SensorCount(), qint16(40));
    }

    // A read-only registry folder: Save and Delete fail, both files stay, the registry is whole after a
    // restart. Root writes anywhere, so as root the saves run in a child process without root's rights.
    void readOnlyFolder()
    {
        TestFolder folder;
        QByteArray registry = recordText("1", "1", "One") + recordText("2", "1", "Two");
        folder.write("sensorbase.txt", registry);
        folder.write("sensorbase.bak", "backup");
        QFile::setPermissions(folder.path("sensorbase.txt"),
                              QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QFile::setPermissions(folder.path("sensorbase.bak"),
                              QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        // 0555 leaves the folder readable but with no write permission for anyone, so no file can
        // be created, renamed or removed in it.
        QVERIFY(::chmod(QFile::encodeName(folder.dir.path()).constData(), 0555) == 0);
        const pid_t child = fork();
        if (child == 0) {
            // The group is changed first, since a process that has already given up root can no
            // longer change its group.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                _exit(3);
            // Each exit code names the stage that failed: 3 dropping rights, 4 loading, 5 the
            // wrong messages.
            if (!LoadSensorBase() || globals::SensorCount() != 2)
                _exit(4);
            ScriptedPrompter prompter;
            QListWidget list;
            QWidget owner;
            FillSensorList(&list);
            withEditor([&](frmsensorMan &e) {
                type(e, "3", "1", "Three");
                EditorControls(e).cmdSave->click();
            });
            registrycommands::cmdUAdd_Click(&list, &owner);
            list.setCurrentRow(0);
            prompter.answers.enqueue(Prompter::Answer::Yes);
            registrycommands::cmdUdel_Click(&list);
            const bool told = prompter.texts().first() == QLatin1String("Sensor Not Stored")
                && prompter.texts().last() == QLatin1String("Sensor Not Deleted");
            _exit(told ? 0 : 5);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        ::chmod(QFile::encodeName(folder.dir.path()).constData(), 0700);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(folder.read("sensorbase.txt"), registry);
        QCOMPARE(folder.read("sensorbase.bak"), QByteArray("backup"));
        QVERIFY(LoadSensorBase());
        QCOMPARE(globals::SensorCount(), qint16(2));
    }

    void failedSaves()
    {
        TestFolder folder;
        ScriptedPrompter prompter;
        QListWidget list;
        QWidget owner;
        // A folder where the backup should go cannot be removed as a file: every rotation fails.
        folder.write("sensorbase.txt", recordText("1", "1", "First"));
        // A non-empty folder by the backup's name cannot be removed as a file, so every rotation,
        // and so every save, fails.
        QDir(folder.dir.path()).mkdir("sensorbase.bak");
        QDir(folder.path("sensorbase.bak")).mkdir("keep");
        QVERIFY(LoadSensorBase());
        FillSensorList(&list);

        withEditor([&](frmsensorMan &e) {
            type(e, "2", "2", "Second");
            EditorControls(e).cmdSave->click();
            QVERIFY(e.isVisible());
            QCOMPARE(EditorControls(e).txtname->text(), QStringLiteral("Second"));
            // The first failed save left the entry counted, so the same numbers now count as a
            // duplicate.
            EditorControls(e).cmdSave->click(); // now a duplicate of the entry already counted
        });
        registrycommands::cmdUAdd_Click(&list, &owner);
        QCOMPARE(prompter.texts(),
                 (QStringList { "Sensor Not Stored",
                                "A Sensor with the same UID/NID combination already Exists.  Can't Save." }));
        // The table holds the original sensor and the unsaved new one.
        QCOMPARE(globals::SensorCount(), qint16(2));
        QCOMPARE(list.count(), 2);
        prompter.asked.clear();

        // A delete that cannot be saved says so and leaves the sensor as it was.
        list.setCurrentRow(0);
        prompter.answers.enqueue(Prompter::Answer::Yes);
        registrycommands::cmdUdel_Click(&list);
        QCOMPARE(prompter.asked.last().text, QStringLiteral("Sensor Not Deleted"));
        // After the failed delete the record is not left marked "del".
        QCOMPARE(globals::Sensors[1].uid, QStringLiteral("1"));
        QCOMPARE(folder.read("sensorbase.txt"), recordText("1", "1", "First"));
    }

    void editorShowsLongStoredTextWhole()
    {
        TestFolder folder;
        globals::Sensors.assign({ SensorRecord { "1234", "1", QString(60, 'n') } });
        // EditIndex 1 makes the editor load the first table record into its fields.
        globals::EditIndex = 1;
        QListWidget list;
        frmsensorMan editor(&list, nullptr);
        QCOMPARE(EditorControls(editor).txtUID->text(), QStringLiteral("1234"));
        // Stored texts longer than the field limits are shown whole: the uid has 4 characters
        // against a limit of 3.
        QCOMPARE(EditorControls(editor).txtname->text().size(), 60);
        globals::EditIndex = 0;
        // With EditIndex back at 0, the second editor opens empty, so its limits and size are
        // those of a new entry.
        frmsensorMan empty(&list, nullptr);
        QCOMPARE(EditorControls(empty).txtUID->maxLength(), 3);
        QCOMPARE(EditorControls(empty).txtnotes->maxLength(), 256);
        QCOMPARE(empty.size(), QSize(606, 479));
        QVERIFY(empty.windowFlags() & Qt::Tool);
        saveScreenshot(&editor, "frmsensorMan");
    }
};

// QTEST_MAIN creates the QApplication the widgets and the modal editor need, then runs every slot
// of TestRegistry.
QTEST_MAIN(TestRegistry)
#include "tst_registry.moc"
