// Pictures of every window of the real programs, against the simulator, for the README:
//   scripts/screenshots.sh   (writes docs/screenshots/*.png)
#include "common/appfolder.h"
#include "common/prompter.h"
#include "common/timeouts.h"
#include "shell/frmMain.h"
#include "shell/frmconstat.h"
#include "sim/controllersim.h"
#include "terminal/frmCancelSend.h"
#include "terminal/frmProperties.h"
#include "terminal/frmTerminal.h"
#include "terminal/terminalsession.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Output folder, set in main from the second argument before any picture is taken; save and the
// timer lambdas read it.
QString g_out;

// Grabs the widget as it is drawn at this moment and writes it as name.png into g_out. It prints
// the name on stdout, one per line, so the calling script can see which pictures were made.
void save(QWidget *w, const char *name)
{
    w->grab().save(QDir(g_out).filePath(QLatin1String(name) + QStringLiteral(".png")));
    std::printf("%s\n", name);
}

// Runs a local event loop for ms milliseconds, so timers, the simulator's answers and repaints can
// happen while main waits.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Answers every box with its first button; the editor and the file dialog are driven by the program.
class Answers : public Prompter {
public:
    // Every message box counts as answered Ok, every input box as cancelled with no value, and no
    // file is ever chosen.
    Answer message(const Message &) override { return Answer::Ok; }
    std::optional<QString> input(const QString &, const QString &, const QString &) override { return {}; }
    QString openFile(const FileDialog &) override { return {}; }
};

template<class T> T *named(QWidget *w, const char *name)
{
    return w->findChild<T *>(QLatin1String(name));
}

// Sends one key press per character, and no key releases. A carriage return becomes Key_Return
// with empty text. Any other character is sent with its upper-case code as the key but keeps its
// own case as the text; for example, 'a' gives key 'A' with text "a".
void type(QWidget *target, const QString &text)
{
    for (QChar c : text) {
        const int key = c == QLatin1Char('\r') ? int(Qt::Key_Return) : int(c.toUpper().unicode());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier,
                        c == QLatin1Char('\r') ? QString() : QString(c));
        QApplication::sendEvent(target, &press);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before QApplication is built, so the windows render without a display. The next two
    // variables point the programs' ports and settings at the temporary folder.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("ports"));
    qputenv("KELVARN_PORTS", dir.filePath(QStringLiteral("ports")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    QApplication app(argc, argv);
    // The first argument is the source tree that holds data/, defaulting to the current folder.
    // The second is the output folder, defaulting to docs/screenshots.
    const QString source = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    g_out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("docs/screenshots");
    QDir().mkpath(g_out);
    Answers answers;
    Prompter::install(&answers);

    // The console with the demo's registry and controllers.
    appfolder::set(dir.path());
    for (const char *f : { "sensorbase.txt", "temptransfer.txt" })
        QFile::copy(source + QStringLiteral("/data/") + QLatin1String(f), dir.filePath(QLatin1String(f)));
    SimOptions first;
    first.nid = "017";
    first.delayMs = 400;
    first.sensors.insert(12, SimSensor { "0", "3551" });
    first.sensors.insert(7, SimSensor { "1", "2231" });
    ControllerSim c12(first);
    c12.open(dir.filePath(QStringLiteral("ports")), 12);
    timeouts::shortenForTests(500, 2000);
    frmMain main;
    main.load();
    main.show();
    // Set before the click so it can fire while the Update runs. The simulator's 400 ms answer
    // delay keeps the status window visible at 200 ms.
    QTimer::singleShot(200, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<frmconstat *>(w) && w->isVisible())
                save(w, "status-window");
    });
    named<QPushButton>(&main, "cmdSrefresh")->click();
    pause(50);
    save(&main, "main-window-after-update");

    // The sensor editor is modal, so a timer set before the button opens it takes its picture and
    // then presses its Cancel.
    QTimer::singleShot(100, [] {
        if (QWidget *editor = QApplication::activeModalWidget()) {
            save(editor, "sensor-editor");
            named<QPushButton>(editor, "cmdcancel")->click();
        }
    });
    named<QPushButton>(&main, "cmdUEdit")->click();
    main.hide();

    // The terminal talking to the simulated modem on COM1.
    ControllerSim modem;
    modem.open(dir.filePath(QStringLiteral("ports")), 1);
    frmTerminal terminal;
    terminal.show();
    // Opens the port on COM1, where the modem simulator listens, before anything is typed.
    terminal.session().togglePort();
    auto *txt = named<QWidget>(&terminal, "txtTerm");
    type(txt, QStringLiteral("AT\r"));
    // Gives the simulator 300 ms to answer each command before the next one is typed.
    pause(300);
    type(txt, QStringLiteral("ATI1\r"));
    pause(300); // the text area draws what came at its next frame
    save(&terminal, "terminal-received-text");

    frmProperties properties(terminal.session(), &terminal);
    properties.show();
    pause(50);
    save(&properties, "properties-dialog");
    properties.hide();

    frmCancelSend sending(&terminal);
    sending.start(QStringLiteral("/home/operator/readings/config.txt"));
    pause(50);
    save(&sending, "transmission-window");
    // Returns without app.exec(), because the local loops above have already driven every window.
    return 0;
}
