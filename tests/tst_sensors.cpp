#include "common/labelcolour.h"
#include "common/numeric.h"
#include "common/timeouts.h"
#include "formcontrols.h"
#include "registry/sensorlist.h"
#include "scriptedprompter.h"
#include "sensors/sensorcommands.h"
#include "sensors/sensorrequests.h"
#include "sensors/temperaturelabel.h"
#include "shell/frmMain.h"
#include "shell/frmconstat.h"
#include "simharness.h"
#include "testfolder.h"

#include <QCheckBox>
#include <QtTest>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A control of a window, found by its name.
template<class T> T *child(QWidget *window, const char *name)
{
    // findChild searches the whole tree of the window by objectName. A missing control aborts the
    // run through qFatal instead of returning null, so callers dereference the result without
    // checking it.
    T *c = window->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

namespace {

// The wording, double spaces included, must match exactly, since it is compared with what the
// prompter recorded.
const QString kIncomplete = QStringLiteral("Sensor Update did not Complete.  Possible Communication Problem");
// "007" is the unit ID 7 of Console's selected sensor, padded to three digits.
const QString kNoResponse = QStringLiteral("No Response Detected from Unit 007");

// How the controller answers one request: a value, "SORRY", or "" for silence.
std::optional<QByteArray> answer(const QByteArray &command, const QString &how)
{
    // All three branches return an engaged optional. Silence is an empty byte array here, not
    // nullopt.
    if (how.isEmpty())
        return QByteArray();
    if (how == QLatin1String("SORRY"))
        return command + "\r\nSORRY\r\n";
    // The reply echoes the command, then gives the value and OK, each ended by CRLF. For example,
    // "AT#I007D0?" with "1" gives "AT#I007D0?\r\n1\r\nOK\r\n".
    return command + "\r\n" + how.toLatin1() + "\r\nOK\r\n";
}

// The main window with one controller (network ID 017 on COM4) and the sensor with unit ID 7 selected.
struct Console {
    // Members are built in declaration order, and that order is needed here. sims takes folder's
    // ports folder, sim is a reference into sims, and ui wraps window.
    TestFolder folder;
    SimHarness sims { folder.ports() };
    // COM port 4 matches the "(Com4)" in the controller list entry added in the constructor.
    ControllerSim &sim = sims.add(4);
    // The tests read what the window told the user through texts() and asked.
    ScriptedPrompter prompter;
    frmMain window;
    MainControls ui { window };

    Console()
    {
        // These are set in globals before any button is clicked, so every request in a test sees
        // the same table.
        globals::TempTable.exists = true;
        globals::TempTable.rows = { { 950, 19 }, { 900, 20 }, { 850, 21 } };
        globals::TempTableLoaded = true;
        // Both sensors are on network 17. usesSelectedSensor relies on "Other" landing at row 1,
        // and on uid "1234" being cut to "234".
        globals::Sensors.assign(
            { SensorRecord { "7", "17", "North" }, SensorRecord { "1234", "17", "Other" } });
        FillSensorList(ui.lstsensors);
        // The network ID and COM port are taken from this text. selectionProblems replaces it with
        // an unreadable ID to make that parse fail.
        ui.lstC->addItem(QStringLiteral("Network ID: 017 (Com4)"));
        ui.lstC->setCurrentRow(0);
        // These placeholder texts let each test tell an untouched label from one the code under
        // test wrote.
        ui.lblbatstat->setText(QStringLiteral("- - -"));
        ui.lbltemperature->setText(QStringLiteral("- - -"));
        ui.lblupdatetime->setText(QStringLiteral("- - -"));
        ui.lblnid->setText(QStringLiteral("---"));
        ui.lbluid->setText(QStringLiteral("---"));
    }

    // Answers each request by its last characters: D0? battery, A0? temperature, D1=1 / D1=0 locator.
    void script(const QString &battery, const QString &temperature, const QString &locator = QString())
    {
        // The lambda captures by value, so the arguments may be temporaries. Any command that ends
        // in neither D0? nor A0? gets the locator answer, which is silence when no locator answer
        // is given.
        sim.setResponder([=](const QByteArray &c) {
            if (c.endsWith("D0?"))
                return answer(c, battery);
            if (c.endsWith("A0?"))
                return answer(c, temperature);
            return answer(c, locator);
        });
    }

    // This becomes null once the status window is gone. Several tests check !c.status() after a
    // sequence ends.
    frmconstat *status() { return window.sensorCommands().statusWindow(); }
};

const QByteArray kRaw875 = QByteArray::number(875 * 4095 / 2500.0, 'f', 4); // 875 mV: 68.9 F
// The expected battery label colours: dark red for LOW and green for OK, as checked in update().
const QColor kDarkRed(192, 0, 0), kGreen(0, 192, 0);

} // namespace

class TestSensors : public QObject {
    Q_OBJECT
private slots:
    // The locale's long time format without its time zone.
    void timeFormat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("without");
        QTest::newRow("zone after") << "HH:mm:ss t"
                                    << "HH:mm:ss";
        QTest::newRow("zone in brackets") << "h:mm:ss AP (t)"
                                          << "h:mm:ss AP";
        QTest::newRow("long zone first") << "tttt HH:mm:ss"
                                         << "HH:mm:ss";
        // The t inside quotes is literal text, not a zone field, so it stays.
        QTest::newRow("quoted t stays") << "'at' HH:mm:ss t"
                                        << "'at' HH:mm:ss";
        QTest::newRow("no zone") << "HH:mm:ss"
                                 << "HH:mm:ss";
    }
    void timeFormat()
    {
        QFETCH(QString, format);
        QFETCH(QString, without);
        QCOMPARE(timeFormatWithoutZone(format), without);
    }

    // The sequence alone, without a window: which commands go out, what is told, the result.
    void sequence_data()
    {
        // Requests are indexed as 0 for battery and 1 for temperature. Index 2 sends the
        // locator-on command and index 3 the locator-off command, as the locator rows show.
        QTest::addColumn<QList<int>>("ticked");
        // Replies are taken in order by sendcommand. "OK\t<value>" carries a value, "XX" is a
        // refusal and "NR" is no reply. Once the list is used up, every further send gets "NR".
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<bool>("cancelAtFirst");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("told");
        QTest::addColumn<QString>("shown"); // battery|temperature as the panel got them
        QTest::addColumn<bool>("result");
        // A battery value of "1" is shown as LOW. "0" and an empty value are shown as OK.
        QTest::newRow("update") << QList<int> { 0, 1 } << QStringList { "OK\t1", "OK\t2231" } << false
                                << QStringList { "AT#I007D0?", "AT#I007A0?" } << QStringList {} << "LOW|2231"
                                << true;
        QTest::newRow("empty battery value")
            << QList<int> { 0, 1 } << QStringList { "OK\t", "OK\t2231" } << false
            << QStringList { "AT#I007D0?", "AT#I007A0?" } << QStringList {} << "OK|2231" << true;
        // A refused battery request skips the battery callback, yet the temperature is still asked
        // and shown; the result is false.
        QTest::newRow("battery refused")
            << QList<int> { 0, 1 } << QStringList { "XX", "OK\t2231" } << false
            << QStringList { "AT#I007D0?", "AT#I007A0?" } << QStringList {} << "|2231" << false;
        // Unlike the temperature, a battery that does not answer stops the sequence after one
        // command and tells kNoResponse.
        QTest::newRow("battery: no reply ends it")
            << QList<int> { 0, 1 } << QStringList { "NR" } << false << QStringList { "AT#I007D0?" }
            << QStringList { "No Response Detected from Unit 007" } << "|" << false;
        // The cancel flag is raised during the first send. The battery value still reaches the
        // panel, but the temperature is never sent.
        QTest::newRow("cancel after the battery")
            << QList<int> { 0, 1 } << QStringList { "OK\t0" } << true << QStringList { "AT#I007D0?" }
            << QStringList {} << "OK|" << false;
        // A silent temperature request fails the sequence without telling anything.
        QTest::newRow("temperature: no reply is a failure")
            << QList<int> { 0, 1 } << QStringList { "OK\t0", "NR" } << false
            << QStringList { "AT#I007D0?", "AT#I007A0?" } << QStringList {} << "OK|" << false;
        // Locator commands leave the panel alone and tell their outcome, and the result is false
        // here even on success.
        QTest::newRow("locator on") << QList<int> { 2 } << QStringList { "OK\t" } << false
                                    << QStringList { "AT#I007D1=1" }
                                    << QStringList { "Command Successful.  The Locator was set ON." } << "|"
                                    << false;
        QTest::newRow("locator off refused")
            << QList<int> { 3 } << QStringList { "XX" } << false << QStringList { "AT#I007D1=0" }
            << QStringList { "Command Failed.  The Locator was NOT Reset.  Try Again." } << "|" << false;
    }
    void sequence()
    {
        QFETCH(QList<int>, ticked);
        QFETCH(QStringList, replies);
        QFETCH(bool, cancelAtFirst);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, told);
        QFETCH(QString, shown);
        QFETCH(bool, result);

        struct Status : RequestStatus {
            bool requested(Request r) const override { return ticks.contains(r); }
            void setRequested(Request r, bool on) override
            {
                // The void cast gives both branches of the conditional the same type, since
                // removeAll returns a count.
                on ? ticks.append(r) : void(ticks.removeAll(r));
            }
            void setStatusText(Request r, const QString &text, bool shown) override
            {
                // A hidden text is stored as "-", so the final loop can check which requests had
                // their text shown.
                texts[r] = shown ? text : "-";
            }
            void lockRequests() override { locked = true; }
            void showStatus() override { visible = true; }
            void hideStatus() override { visible = false; }
            QString sendcommand(const QString &command) override
            {
                commands << command;
                // Raising the flag inside the send is the same as a Cancel click while that
                // request waits.
                if (cancelAtFirst)
                    globals::CancelRequest = true;
                return replies.isEmpty() ? QStringLiteral("NR") : replies.takeFirst();
            }
            QList<int> ticks;
            QString texts[kRequests];
            bool locked = false, visible = false, cancelAtFirst = false;
            QStringList commands, replies;
        } status;
        status.ticks = ticked;
        status.replies = replies;
        status.cancelAtFirst = cancelAtFirst;
        // UnitIdText is set after the reset, so the reset does not clear it. The command texts are
        // built from it, e.g. "AT#I" + "007" + "D0?".
        TestFolder::resetGlobals();
        globals::UnitIdText = QStringLiteral("007");
        ScriptedPrompter prompter;
        QString battery, temperature;
        // The battery callback turns its flag into LOW or OK. The temperature callback stores the
        // raw value it was given.
        const SensorPanel panel { [&](bool low) { battery = low ? "LOW" : "OK"; },
                                  [&](const QString &v) {
                                      temperature = v;
                                      return false;
                                  } };
        QCOMPARE(RunSensorRequests(status, panel), result);
        QCOMPARE(status.commands, sent);
        QCOMPARE(prompter.texts(), told);
        QCOMPARE(battery + "|" + temperature, shown);
        // In every row the requests end locked and the status hidden, whatever the outcome.
        QVERIFY(status.locked && !status.visible);
        // Each ticked request must end showing "Retrieving...", and each unticked one must never
        // have shown a text.
        for (int r = 0; r < RequestStatus::kRequests; ++r)
            QCOMPARE(status.texts[r],
                     ticked.contains(r) ? QStringLiteral("Retrieving...") : QStringLiteral("-"));
    }

    // This runs before every test, setting both time-outs to 300 ms. closingStatusWindowCancels
    // sets them back to full length.
    void init() { timeouts::shortenForTests(300, 300); }

    void unitIdText_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("text");
        QTest::newRow("7") << "7"
                           << "007";
        QTest::newRow("45") << "45"
                            << "045";
        QTest::newRow("125") << "125"
                             << "125";
        // Longer IDs keep their last three digits, so 1234 gives 234.
        QTest::newRow("1234") << "1234"
                              << "234";
        // An empty ID gives two zeros, not three; this row pins that result.
        QTest::newRow("empty") << ""
                               << "00";
    }
    void unitIdText()
    {
        QFETCH(QString, uid);
        QFETCH(QString, text);
        QCOMPARE(numeric::threeDigits(uid), text);
    }

    // "Update": what the panel shows and what is asked, for each way the two requests can end.
    void update_data()
    {
        QTest::addColumn<QString>("battery");
        QTest::addColumn<QString>("temperature");
        QTest::addColumn<bool>("cancel"); // Cancel pressed while the battery request waits
        QTest::addColumn<QString>("batstat"); // "- - -" = unchanged
        QTest::addColumn<QString>("temp");
        QTest::addColumn<bool>("stamped");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("commands");
        const QString same = QStringLiteral("- - -");
        // kRaw875 comes back as " 68.9" with a leading space. A full success also stamps the
        // network ID, unit ID and time.
        QTest::newRow("both OK") << "1" << QString(kRaw875) << false << "LOW"
                                 << " 68.9" << true << QStringList {} << 2;
        QTest::newRow("battery NR") << "" << QString(kRaw875) << false << same << same << false
                                    << QStringList { kNoResponse, kIncomplete } << 1;
        // The command counts imply that a refused request is sent eight times in all. That gives 8
        // + 1 = 9 here, 1 + 8 = 9 when the temperature is refused and 8 + 8 = 16 when both are.
        QTest::newRow("battery XX, reading above 100 mV")
            << "SORRY" << QString(kRaw875) << false << same << " 68.9" << false << QStringList { kIncomplete }
            << 9;
        // A reading of "100" is shown as "999" in grey and still stamps the panel, with no
        // message.
        QTest::newRow("battery XX, low reading")
            << "SORRY"
            << "100" << false << same << "999" << true << QStringList {} << 9;
        // After Cancel the battery value is still shown, but the temperature is never sent and the
        // update is told as incomplete.
        QTest::newRow("Cancel during battery, OK")
            << "0" << QString(kRaw875) << true << "OK" << same << false << QStringList { kIncomplete } << 1;
        QTest::newRow("Cancel during battery, XX") << "SORRY" << QString(kRaw875) << true << same << same
                                                   << false << QStringList { kIncomplete } << 1;
        QTest::newRow("battery OK, temperature NR")
            << "2"
            << "" << false << "OK" << same << false << QStringList { kIncomplete } << 2;
        QTest::newRow("battery OK, temperature XX")
            << "1.5"
            << "SORRY" << false << "OK" << same << false << QStringList { kIncomplete } << 9;
        QTest::newRow("both XX") << "SORRY"
                                 << "SORRY" << false << same << same << false << QStringList { kIncomplete }
                                 << 16;
    }
    void update()
    {
        QFETCH(QString, battery);
        QFETCH(QString, temperature);
        QFETCH(bool, cancel);
        QFETCH(QString, batstat);
        QFETCH(QString, temp);
        QFETCH(bool, stamped);
        QFETCH(QStringList, messages);
        QFETCH(int, commands);
        Console c;
        c.script(battery, temperature);
        if (cancel) {
            // The 50 ms delay keeps the battery request waiting long enough. Cancel ("Command1")
            // is clicked from commandReceived, so the click lands during that wait.
            c.sim.options().delayMs = 50;
            QObject::connect(&c.sim, &ControllerSim::commandReceived,
                             [&] { child<QPushButton>(c.status(), "Command1")->click(); });
        }

        // click() returns only once the whole sequence has ended, so every check below sees the
        // final state.
        c.ui.cmdSrefresh->click();

        QCOMPARE(c.prompter.texts(), messages);
        QCOMPARE(c.ui.lblbatstat->text(), batstat);
        if (batstat != QLatin1String("- - -"))
            QCOMPARE(textColour(c.ui.lblbatstat), batstat == QLatin1String("LOW") ? kDarkRed : kGreen);
        QCOMPARE(c.ui.lbltemperature->text(), temp);
        if (temp == QLatin1String("999"))
            QCOMPARE(textColour(c.ui.lbltemperature), kGrey);
        if (temp == QLatin1String(" 68.9"))
            QCOMPARE(textColour(c.ui.lbltemperature), QColor(0, 128, 0));
        QCOMPARE(c.ui.lblnid->text(), stamped ? QStringLiteral("017") : QStringLiteral("---"));
        QCOMPARE(c.ui.lbluid->text(), stamped ? QStringLiteral("007") : QStringLiteral("---"));
        QCOMPARE(c.ui.lblupdatetime->text() != QLatin1String("- - -"), stamped);
        QCOMPARE(c.sim.received().first(), QByteArray("AT#I007D0?"));
        QCOMPARE(c.sim.received().size(), commands);
        // A0? is sent in the two-command rows and in the rows with retries (9 and 16). The
        // one-command rows stop before it.
        QCOMPARE(c.sim.received().contains("AT#I007A0?"), commands == 2 || commands > 8);
        // kIncomplete is told as Information under "Sensor Com Result". Any other message is told
        // as Exclamation under "Contact".
        for (const auto &m : c.prompter.asked) {
            if (m.text == kIncomplete) {
                QCOMPARE(m.title, QStringLiteral("Sensor Com Result"));
                QCOMPARE(m.icon, Prompter::Icon::Information);
            } else {
                QCOMPARE(m.title, QStringLiteral("Contact"));
                QCOMPARE(m.icon, Prompter::Icon::Exclamation);
            }
        }
        // After every row the status window is gone and no wait cursor is left behind.
        QVERIFY(!c.status());
        QVERIFY(!QApplication::overrideCursor());
        if (messages.isEmpty())
            saveScreenshot(&c.window, QStringLiteral("frmMain-after-update-") + QTest::currentDataTag());
    }

    // While a request waits, the status window shows only the ticked requests, and the main window's
    // commands are refused quietly.
    void statusWindowDuringUpdate()
    {
        Console c;
        c.script("0", "2231");
        // The delay keeps the battery request pending while the handler below inspects the status
        // window.
        c.sim.options().delayMs = 30;
        int checks = 0;
        c.window.show();
        QObject::connect(&c.sim, &ControllerSim::commandReceived, [&](const QByteArray &command) {
            // Only the battery command triggers the checks, so they run exactly once, as checks
            // confirms.
            if (command != "AT#I007D0?")
                return;
            frmconstat *s = c.status();
            QVERIFY(s && s->isVisible());
            QCOMPARE(s->size(), QSize(324, 225));
            // The status window must sit centred over the main window, within 4 pixels of
            // Manhattan distance.
            QVERIFY((s->frameGeometry().center() - c.window.frameGeometry().center()).manhattanLength() < 4);
            QCOMPARE(s->windowTitle(), QStringLiteral("Status"));
            QVERIFY(child<QCheckBox>(s, "chkbattery")->isChecked()
                    && child<QCheckBox>(s, "chktemp")->isChecked());
            QVERIFY(!child<QCheckBox>(s, "chklocOn")->isChecked()
                    && !child<QCheckBox>(s, "chklocOff")->isChecked());
            QVERIFY(!child<QCheckBox>(s, "chkbattery")->isEnabled());
            QCOMPARE(child<QLabel>(s, "lblbatstat")->text(), QStringLiteral("Retrieving..."));
            QVERIFY(child<QLabel>(s, "lbltempstat")->isVisible());
            QVERIFY(!child<QLabel>(s, "lbllocOnstat")->isVisible()
                    && !child<QLabel>(s, "lbllocoffstat")->isVisible());
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
            saveScreenshot(s, "frmconstat");
            // These clicks, made while a request waits, must have no effect. No third command is
            // sent, no message is told and the controller list keeps its one entry.
            c.ui.cmdSrefresh->click();
            c.ui.cmdLocator_0->click();
            c.ui.cmdCupdate->click();
            ++checks;
        });
        c.ui.cmdSrefresh->click();
        QCOMPARE(checks, 1);
        QCOMPARE(c.sim.received(), (QByteArrayList { "AT#I007D0?", "AT#I007A0?" }));
        QVERIFY(c.prompter.asked.isEmpty());
        QCOMPARE(c.ui.lstC->count(), 1);
    }

    // Closing the status window while a request waits ends the sequence as cancelled, without its time-out.
    void closingStatusWindowCancels()
    {
        // With full-length time-outs, an end that came from a time-out would take that full
        // length. The close must end the sequence first.
        timeouts::shortenForTests(timeouts::kScanMs, timeouts::kReplyMs);
        Console c;
        // The simulator never answers, so only the close can end the battery request.
        c.sim.options().silent = true;
        QObject::connect(&c.sim, &ControllerSim::commandReceived, [&] { c.status()->close(); });
        c.ui.cmdSrefresh->click();
        QCOMPARE(c.prompter.texts(), QStringList { kIncomplete });
        QCOMPARE(c.sim.received(), QByteArrayList { "AT#I007D0?" });
        QVERIFY(!c.status());
    }

    void locator_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::newRow("on, OK") << 0 << ""
                                << "Command Successful.  The Locator was set ON."
                                << "Command Result";
        QTest::newRow("on, refused") << 0 << "SORRY"
                                     << "Command Failed.  The Locator was NOT set ON.  Try Again."
                                     << "Command Result";
        QTest::newRow("on, no reply") << 0 << "-" << kNoResponse << "Contact";
        QTest::newRow("off, OK") << 1 << ""
                                 << "Command Successful.  The Locator was Reset."
                                 << "Command Result";
        QTest::newRow("off, refused") << 1 << "SORRY"
                                      << "Command Failed.  The Locator was NOT Reset.  Try Again."
                                      << "Command Result";
        QTest::newRow("off, no reply") << 1 << "-" << kNoResponse << "Contact";
    }
    void locator()
    {
        QFETCH(int, index);
        QFETCH(QString, reply);
        QFETCH(QString, message);
        QFETCH(QString, title);
        Console c;
        // A reply of "-" means silence, "SORRY" means a refusal and any other value means an "OK"
        // answer.
        c.script("0", "0", reply == "-" ? QString() : reply == "SORRY" ? reply : QStringLiteral("OK"));
        if (reply.isEmpty()) { // the simulator's own answers
            // An empty responder hands answers to the simulator itself, with sensor 7 added. Its
            // locator state is then checked at the end.
            c.sim.setResponder({});
            c.sim.options().sensors.insert(7, SimSensor {});
        }
        (index == 0 ? c.ui.cmdLocator_0 : c.ui.cmdLocator_1)->click();
        QCOMPARE(c.prompter.texts(), QStringList { message });
        QCOMPARE(c.prompter.asked[0].title, title);
        // Index 0 is locator on (D1=1), and index 1 is locator off (D1=0).
        QCOMPARE(c.sim.received().first(),
                 index == 0 ? QByteArray("AT#I007D1=1") : QByteArray("AT#I007D1=0"));
        // The panel stays as it was.
        QCOMPARE(c.ui.lblupdatetime->text(), QStringLiteral("- - -"));
        QCOMPARE(c.ui.lbluid->text(), QStringLiteral("---"));
        if (reply.isEmpty())
            QCOMPARE(c.sim.options().sensors[7].locator, index == 0);
    }

    void selectionProblems()
    {
        Console c;
        c.ui.cmdCupdate->click(); // Refresh lists the controllers again with none selected
        QVERIFY(c.ui.lstC->selectedItems().isEmpty());
        // The count after the rescan is kept, so the last check can show that no command followed
        // it.
        const qsizetype scanned = c.sim.received().size();
        c.ui.cmdSrefresh->click();
        c.ui.cmdLocator_1->click();
        // The controller is selected again but the sensor list is emptied. All three clicks must
        // give the same selection message.
        c.ui.lstC->setCurrentRow(0);
        c.ui.lstsensors->clear();
        c.ui.cmdLocator_0->click();
        QCOMPARE(c.prompter.texts(),
                 QStringList(3, QStringLiteral("Please select a Controller and a Sensor.")));
        QCOMPARE(c.prompter.asked[0].icon, Prompter::Icon::Exclamation);
        QCOMPARE(c.prompter.asked[0].title, QStringLiteral("Kelvarn Control"));
        QVERIFY(!c.status());
        c.prompter.asked.clear();

        // An entry without a readable network ID: the status window is made but not shown.
        FillSensorList(c.ui.lstsensors);
        // An ID of "abc" cannot be read as a network number.
        c.ui.lstC->item(0)->setText(QStringLiteral("Network ID: abc (Com4)"));
        c.ui.cmdSrefresh->click();
        QCOMPARE(c.prompter.texts(), QStringList { "Problem finding Network ID or Comport" });
        QCOMPARE(c.prompter.asked[0].icon, Prompter::Icon::Critical);
        // The status window is created before the parse fails but is never shown.
        QVERIFY(c.status() && !c.status()->isVisible());
        QCOMPARE(c.sim.received().size(), scanned); // nothing sent to a controller
    }

    // The sensor of the selected row, whatever its place in the sorted list.
    void usesSelectedSensor()
    {
        Console c;
        c.ui.lstsensors->setCurrentRow(1); // "Other", uid 1234
        QCOMPARE(c.ui.lstsensors->currentItem()->text(), QStringLiteral("Other"));
        // The simulator answers on 234, because uid 1234 is cut to its last three digits for
        // commands and the panel.
        c.sim.options().sensors.insert(234, SimSensor { "0", "2231" });
        c.ui.cmdSrefresh->click();
        QCOMPARE(c.sim.received().first(), QByteArray("AT#I234D0?"));
        QCOMPARE(c.ui.lbluid->text(), QStringLiteral("234"));
    }

    // A controller's port this user may not open (not in the group dialout) is told by COM number and
    // device, by Refresh and by Update, with how to get access the first time in the run; nothing is
    // written to the line. The console runs in a child that has dropped to the user nobody.
    void aPortThisUserMayNotOpenIsTold()
    {
        // chown and switching users both need root.
        if (::geteuid() != 0)
            QSKIP("needs root to drop to another user in a child");
        Console c;
        const QByteArray device = QFile::encodeName(c.sim.devicePath());
        QCOMPARE(::chown(device.constData(), 0, 20), 0); // group dialout (20 on Debian)
        // With 0660, only root and the group may open the device, so the dropped user is refused.
        QCOMPARE(::chmod(device.constData(), 0660), 0);
        // Both folders become searchable by others, so the dropped user reaches the device and is
        // refused by its own mode.
        for (const QString &open : { c.folder.ports(), c.folder.dir.path() })
            QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0755), 0);
        int told[2];
        // The child cannot report through this test's checks. It writes its findings into the
        // pipe, and the parent compares them.
        QCOMPARE(::pipe(told), 0);
        const pid_t child = ::fork();
        // The child works on its own copy of Console after the fork. Its sim's received list
        // counts only what the child sent.
        if (child == 0) {
            ::close(told[0]);
            QStringList answer { QStringLiteral("could not drop to nobody") };
            // Supplementary groups and the group are dropped before the user, because once root is
            // given up the process can no longer change its groups.
            if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
                c.ui.cmdCupdate->click();
                answer = { QString::number(c.ui.lstC->count()) };
                c.ui.lstC->addItem(QStringLiteral("Network ID: 017 (Com4)"));
                c.ui.lstC->setCurrentRow(0);
                c.ui.cmdSrefresh->click();
                // The fields are the controller count after Update, the commands written, then
                // each told text. Five fields are expected, and a failed drop leaves only one.
                answer << QString::number(c.sim.received().size()) << c.prompter.texts();
            }
            // Fields are joined with the 0x1e separator because told texts contain newlines.
            const QByteArray bytes = answer.join(QChar(0x1e)).toUtf8();
            // _exit then ends the child without running destructors or the test framework's exit
            // handling.
            [[maybe_unused]] const ssize_t n = ::write(told[1], bytes.constData(), bytes.size());
            ::_exit(0);
        }
        ::close(told[1]);
        QByteArray bytes;
        char buf[4096];
        // The loop reads until end of file. That comes when the child exits, because the parent
        // closed its own write end first.
        for (ssize_t n; (n = ::read(told[0], buf, sizeof buf)) > 0;)
            bytes.append(buf, n);
        ::close(told[0]);
        int status = 0;
        ::waitpid(child, &status, 0);

        const QStringList answer = QString::fromUtf8(bytes).split(QChar(0x1e));
        QCOMPARE(answer.size(), 5);
        QCOMPARE(answer[0], QStringLiteral("0")); // no controller listed
        QCOMPARE(answer[1], QStringLiteral("0")); // nothing written
        const QString refusal = QStringLiteral("COM4 (%1): Permission denied").arg(c.sim.devicePath());
        // The first refusal carries advice after a blank line. The later refusal, in answer[3], is
        // the bare refusal text.
        const QStringList refresh = answer[2].split(QStringLiteral("\n\n"));
        QCOMPARE(refresh.size(), 2);
        QCOMPARE(refresh[0], refusal);
        QVERIFY2(refresh[1].contains(QStringLiteral("group dialout")), qPrintable(refresh[1]));
        QCOMPARE(answer[3], refusal); // once a sequence, without the advice now
        QCOMPARE(answer[4], kIncomplete);
    }
};

// The generated main creates the application and runs every private slot of TestSensors, with
// init() before each.
QTEST_MAIN(TestSensors)
#include "tst_sensors.moc"
