/*
 * Qt Test cases that start the console the way the program does and check what the user sees. Each
 * test makes a TestFolder to hold the data files and port list, and a ScriptedPrompter that
 * records every message instead of showing it. Some tests also add SimHarness devices on numbered
 * ports. startConsole() runs the whole start-up and returns the main window, which the tests
 * inspect through MainControls or findChild by object name. The data-driven control test and the
 * looks test build frmMain directly, without start-up.
 */
#include "common/labelcolour.h"
#include "common/timeouts.h"
#include "formcontrols.h"
#include "registry/registrycommands.h"
#include "scriptedprompter.h"
#include "shell/frmMain.h"
#include "shell/frmSplash.h"
#include "shell/startup.h"
#include "simharness.h"
#include "testfolder.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TestShell : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before every test function, so each test starts with the shortened
    // timeouts whatever an earlier test did.
    void init() { timeouts::shortenForTests(300, 300); }

    void startWithNothing()
    {
        // With an empty folder and no simulated devices there is neither a temperature file, a
        // registry nor a controller.
        TestFolder folder;
        ScriptedPrompter prompter;
        // The flag is taken at the moment the message appears, which shows whether the main window
        // was already up. Starting it at true makes the check below fail if the message never
        // comes.
        bool mainShownAtMessage = true;
        prompter.onMessage = [&](const ScriptedPrompter::Asked &) {
            const auto windows = QApplication::topLevelWidgets();
            mainShownAtMessage = std::any_of(windows.begin(), windows.end(), [](QWidget *w) {
                return qobject_cast<frmMain *>(w) && w->isVisible();
            });
        };
        // startConsole hands over the window; the unique_ptr deletes it when the test ends.
        std::unique_ptr<frmMain> main(startConsole());
        MainControls ui(*main);

        QCOMPARE(prompter.texts(),
                 QStringList { "The Temperature Data File Was Not Found.  Can't Load Temperatures." });
        QCOMPARE(prompter.asked[0].title, QStringLiteral("Temperature Settings"));
        QCOMPARE(prompter.asked[0].icon, Prompter::Icon::None);
        QVERIFY(!mainShownAtMessage);
        // A missing file leaves the table marked as not loaded; the message alone is not enough.
        QVERIFY(!globals::TempTableLoaded);

        QVERIFY(main->isVisible());
        QCOMPARE(main->windowTitle(), QStringLiteral("Sensor Management"));
        QCOMPARE(ui.lblversion->text(), QStringLiteral("Version:  0.9.3  Kelvarn Sensor Network Console"));
        for (QLabel *l : { ui.lbltemperature, ui.lblbatstat, ui.lblupdatetime })
            QCOMPARE(l->text(), QStringLiteral("- - -"));
        QCOMPARE(ui.lblnid->text(), QStringLiteral("---"));
        QCOMPARE(ui.lbluid->text(), QStringLiteral("---"));
        QCOMPARE(ui.lstC->count(), 0);
        QCOMPARE(ui.lstsensors->count(), 0);
        // Start-up must undo any busy cursor it set, even when nothing was found.
        QVERIFY(!QApplication::overrideCursor());
        // By the time startConsole returns, the splash must no longer be visible.
        const auto windows = QApplication::topLevelWidgets();
        QVERIFY(std::none_of(windows.begin(), windows.end(),
                             [](QWidget *w) { return qobject_cast<frmSplash *>(w) && w->isVisible(); }));
    }

    // The window manager closes the splash while the scan waits on silent devices: start-up goes on.
    void splashClosedDuringStartUp()
    {
        TestFolder folder;
        ScriptedPrompter prompter;
        // Four silent devices on ports 1 to 4 make the scan wait on each, so the splash stays up
        // long enough for the timer to fire.
        SimHarness sims(folder.ports());
        for (int com = 1; com <= 4; ++com)
            sims.add(com).options().silent = true;
        bool closed = false;
        // This timer can only run while startConsole processes events, so closed becomes true only
        // if start-up runs the event loop while the splash is showing.
        QTimer::singleShot(50, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (qobject_cast<frmSplash *>(w)) {
                    QCloseEvent close; // what WM_DELETE_WINDOW brings
                    QApplication::sendEvent(w, &close);
                    // close() after the raw event covers both routes a close can take, and
                    // flushing DeferredDelete destroys the splash now if closing scheduled a
                    // deleteLater. Start-up then has to carry on with its splash gone.
                    w->close();
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    closed = true;
                }
            }
        });
        std::unique_ptr<frmMain> main(startConsole());
        // closed being true proves the close really happened during start-up and not after it.
        QVERIFY(closed);
        QVERIFY(main->isVisible());
        const auto windows = QApplication::topLevelWidgets();
        // No frmSplash may be left at all, not even hidden.
        QVERIFY(std::none_of(windows.begin(), windows.end(),
                             [](QWidget *w) { return qobject_cast<frmSplash *>(w); }));
    }

    // A registry the console cannot read is named once at start-up, with the reason.
    void unreadableRegistryTold()
    {
        TestFolder folder;
        ScriptedPrompter prompter;
        // The valid temperature file is copied so the registry error is the only message.
        QFile::copy(KELVARN_SOURCE_DIR "/data/temptransfer.txt", folder.path("temptransfer.txt"));
        // 33000 characters on one line is over the 32767-character limit that the expected message
        // names.
        folder.write("sensorbase.txt",
                     "<record>\r\n<notes>" + QByteArray(33000, 'n') + "</notes>\r\n</record>\r\n");
        std::unique_ptr<frmMain> main(startConsole());
        // Exactly one prompt: the bad registry is reported once and produces no follow-on
        // messages.
        QCOMPARE(prompter.asked.size(), 1);
        QVERIFY(prompter.asked[0].text.startsWith(
            "The sensor registry " + folder.path("sensorbase.txt")
            + " could not be read: a line is longer than 32767 characters."));
        QCOMPARE(prompter.asked[0].icon, Prompter::Icon::Critical);
        // A registry that fails to read adds no sensors.
        QCOMPARE(main->findChild<QListWidget *>("lstsensors")->count(), 0);
    }

    // A click can move the selection of either list but never clear it; Edit then edits, never adds.
    void listsKeepTheirSelection()
    {
        TestFolder folder;
        ScriptedPrompter prompter;
        QFile::copy(KELVARN_SOURCE_DIR "/data/sensorbase.txt", folder.path("sensorbase.txt"));
        QFile::copy(KELVARN_SOURCE_DIR "/data/temptransfer.txt", folder.path("temptransfer.txt"));
        SimHarness sims(folder.ports());
        // One controller on port 3 fills lstC, so both lists have rows to click.
        sims.add(3).options().nid = "005";
        std::unique_ptr<frmMain> main(startConsole());
        for (auto *list :
             { main->findChild<QListWidget *>("lstsensors"), main->findChild<QListWidget *>("lstC") }) {
            QVERIFY(list->count() > 0);
            // Selecting the last row first means a ctrl-click on it would deselect it in a plain
            // list; the guard must keep it selected.
            list->setCurrentRow(list->count() - 1);
            const QRect last = list->visualItemRect(list->item(list->count() - 1));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, last.center());
            QCOMPARE(list->selectedItems().size(), 1);
            // A plain click near the bottom edge of the viewport must neither clear the selection
            // nor move the current row.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              QPoint(5, list->viewport()->height() - 3));
            QCOMPARE(list->selectedItems().size(), 1);
            QCOMPARE(list->currentRow(), list->count() - 1);
        }
        auto *sensors = main->findChild<QListWidget *>("lstsensors");
        // UserRole holds the record index, which can differ from the row because lstsensors is
        // sorted.
        const int chosen = sensors->currentItem()->data(Qt::UserRole).toInt();
        int editing = -1;
        // A zero-delay timer fires inside the modal editor's own event loop. It records EditIndex
        // and presses Cancel so that click() below returns; without the cancel the test would
        // hang.
        QTimer::singleShot(0, this, [&] {
            editing = globals::EditIndex;
            if (QWidget *editor = QApplication::activeModalWidget())
                editor->findChild<QPushButton *>("cmdcancel")->click();
        });
        main->findChild<QPushButton *>("cmdUEdit")->click();
        // An EditIndex equal to the selected record's index shows Edit opened that record.
        QCOMPARE(editing, chosen);

        // With no selection at all (as a list without the guard could be), Edit asks for one.
        QListWidget bare;
        // The item is added and then deselected, so the list is not empty but has no selection,
        // which reaches the branch that asks for a sensor.
        bare.addItem("x");
        bare.clearSelection();
        registrycommands::cmdUEdit_Click(&bare, main.get());
        QCOMPARE(prompter.texts().last(), QStringLiteral("Please Select a Sensor from the Sensor List"));
    }

    void startWithFilesAndControllers()
    {
        TestFolder folder;
        ScriptedPrompter prompter;
        QFile::copy(KELVARN_SOURCE_DIR "/data/sensorbase.txt", folder.path("sensorbase.txt"));
        QFile::copy(KELVARN_SOURCE_DIR "/data/temptransfer.txt", folder.path("temptransfer.txt"));
        SimHarness sims(folder.ports());
        sims.add(3).options().nid = "005";
        sims.add(12);

        std::unique_ptr<frmMain> main(startConsole());
        MainControls ui(*main);
        // With both files and working controllers start-up shows no messages.
        QVERIFY(prompter.asked.isEmpty());
        QVERIFY(globals::TempTableLoaded);
        QCOMPARE(ui.lstC->count(), 2);
        // Row 0 is the controller on port 12 even though port 3 was added first; lstC does not
        // sort, so this order comes from the console.
        QCOMPARE(ui.lstC->item(0)->text(), QStringLiteral("Network ID: 017 (Com12)"));
        QCOMPARE(ui.lstC->currentRow(), 0);
        QVERIFY(ui.lstC->item(0)->isSelected());
        QCOMPARE(ui.lstsensors->count(), 4);
        QCOMPARE(ui.lstsensors->item(0)->text(), QStringLiteral("Cold Store"));
        // The first row of the sorted list is record 2, so display order and file order differ
        // here.
        QCOMPARE(ui.lstsensors->item(0)->data(Qt::UserRole).toInt(), 2);
        QCOMPARE(ui.lstsensors->currentRow(), 0);
        saveScreenshot(main.get(), "frmMain");

        // Refresh finds them again and selects none.
        ui.cmdCupdate->click();
        QCOMPARE(ui.lstC->count(), 2);
        QVERIFY(ui.lstC->selectedItems().isEmpty());
        QVERIFY(!QApplication::overrideCursor());
    }

    // Every control of the main window, found by name, at its place, with its text.
    void mainWindowControls_data()
    {
        // Each row names a control, its geometry relative to its parent (so lstC's 8,24 is inside
        // Frame2), and its caption.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("text");
        auto row = [](const char *name, int x, int y, int w, int h, const char *text) {
            QTest::newRow(name) << QString::fromLatin1(name) << QRect(x, y, w, h) << QString::fromUtf8(text);
        };
        row("Label1", 8, 16, 641, 41, "Management Console");
        row("cmdQuit", 576, 24, 57, 25, "Quit");
        row("Frame2", 16, 88, 169, 193, "Active Controller");
        row("lstC", 8, 24, 145, 82, "");
        row("cmdCconfig", 40, 120, 89, 17, "Edit");
        row("cmdCupdate", 40, 168, 89, 17, "Refresh");
        row("Frame3", 200, 88, 169, 193, "Active Sensor");
        row("lstsensors", 8, 24, 145, 82, "");
        row("cmdUEdit", 40, 120, 81, 17, "Edit");
        row("cmdUAdd", 40, 144, 81, 17, "Add");
        row("cmdUdel", 40, 168, 81, 17, "Delete");
        // A group box title shows "&&" as a single ampersand, because a lone "&" would mark a
        // shortcut letter.
        row("Frame1", 384, 88, 257, 249, "Sensor Control && Status");
        row("Shape2", 8, 24, 233, 177, "");
        row("lblTempStat", 16, 40, 73, 17, "Temperature:");
        row("lbltemperature", 96, 32, 105, 41, "- - -");
        row("Label7", 208, 32, 25, 41, "F");
        row("Label9", 24, 56, 65, 17, "( +/- .5 )");
        row("Label5", 16, 88, 73, 17, "Battery Status:");
        row("lblbatstat", 112, 80, 89, 25, "- - -");
        row("Label8", 16, 120, 73, 17, "Last Refresh:");
        row("lblupdatetime", 104, 120, 129, 17, "- - -");
        row("Label2", 48, 136, 41, 17, "NID:");
        row("lblnid", 104, 136, 57, 17, "---");
        row("Label4", 40, 152, 49, 17, "UID:");
        row("lbluid", 104, 152, 65, 17, "---");
        row("Label6", 32, 176, 57, 17, "Locator:");
        row("cmdLocator_0", 104, 176, 49, 17, "Turn On");
        row("cmdLocator_1", 160, 176, 49, 17, "Turn Off");
        row("cmdSrefresh", 88, 216, 73, 17, "Update");
        row("cmdTerm", 216, 304, 121, 25, "Terminal");
        row("Image1", 8, 336, 145, 39, "");
        row("Shape1", 0, 376, 665, 33, "");
        row("lblversion", 8, 384, 649, 17, "Version:  0.9.3  Kelvarn Sensor Network Console");
    }
    void mainWindowControls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        TestFolder folder;
        frmMain main;
        // Without startConsole nothing fills the version label, so it is set here before the
        // captions are compared.
        MainControls(main).lblversion->setText(versionText());
        auto *w = main.findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(w->geometry(), place);
        QString shown;
        // Lists, shapes and the image are none of these three types, so shown stays empty and
        // matches their empty text.
        if (auto *l = qobject_cast<QLabel *>(w))
            shown = l->text();
        else if (auto *b = qobject_cast<QPushButton *>(w))
            shown = b->text();
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            shown = g->title();
        // These five labels hold live readings; their starting text is checked in
        // startWithNothing, so only their geometry is compared here.
        if (name != "lbltemperature" && name != "lblbatstat" && name != "lblupdatetime" && name != "lblnid"
            && name != "lbluid")
            QCOMPARE(shown, text);
    }

    void mainWindowLooks()
    {
        TestFolder folder;
        frmMain main;
        MainControls ui(main);
        // 662 by 407, with no maximize button, keeps the window at its designed size.
        QCOMPARE(main.size(), QSize(662, 407));
        QVERIFY(!(main.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(main.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(textColour(ui.Label1), QColor(255, 0, 0));
        QCOMPARE(textColour(ui.lbltemperature), QColor(255, 0, 0));
        QCOMPARE(textColour(ui.lblbatstat), QColor(192, 0, 0));
        QCOMPARE(textColour(ui.Label7), QColor(128, 128, 128));
        QCOMPARE(textColour(ui.lblversion), QColor(255, 255, 255));
        QCOMPARE(ui.lbltemperature->font().pointSizeF(), 24.0);
        QVERIFY(ui.lbltemperature->font().bold());
        QCOMPARE(ui.lbltemperature->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        QCOMPARE(ui.Label1->font().pointSizeF(), 20.25);
        QCOMPARE(ui.cmdLocator_0->font().pointSizeF(), 6.75);
        QVERIFY(!ui.cmdTerm->isEnabled());
        QVERIFY(ui.cmdCconfig->isEnabled());
        QVERIFY(ui.lstsensors->isSortingEnabled());
        QVERIFY(!ui.lstC->isSortingEnabled());
        // cmdLocator is the button group for the two locator buttons, and each id matches its
        // name's index.
        QCOMPARE(ui.cmdLocator->id(ui.cmdLocator_1), 1);
        QVERIFY(!ui.Image1->pixmap().isNull());

        frmSplash splash;
        QCOMPARE(splash.size(), QSize(449, 289));
        QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(splash.findChild<QLabel *>("Label1")->text(),
                 QStringLiteral("Initializing.  Please Wait..."));
        QCOMPARE(splash.findChild<QLabel *>("Label2")->text(), QStringLiteral("Management Console"));
        saveScreenshot(&splash, "frmSplash");
    }

    // "Edit" in the controller frame does nothing; Quit and the close box end the program.
    void quitAndClose()
    {
        TestFolder folder;
        ScriptedPrompter prompter;
        int ended = 0;
        // setEndProgram swaps in a counter, so ending the program does not end the test process.
        frmMain::setEndProgram([&] { ++ended; });
        frmMain main;
        main.show();
        // The controller Edit button must neither end the program nor show a prompt.
        MainControls(main).cmdCconfig->click();
        QCOMPARE(ended, 0);
        QVERIFY(prompter.asked.isEmpty());
        MainControls(main).cmdQuit->click();
        QCOMPARE(ended, 1);
        main.close();
        // Closing the window calls the end hook a second time; Quit and the close box each end it
        // once.
        QCOMPARE(ended, 2);
        QVERIFY(prompter.asked.isEmpty());
    }
};

// QTEST_MAIN supplies main() with the application object the widgets need. The moc include is
// required because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
