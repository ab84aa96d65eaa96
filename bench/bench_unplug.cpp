// CPU while a line is gone: the terminal's port unplugged while open, and a controller's line that
// disappears in the middle of a console exchange (the 7000 ms reply wait). Other serial programs are
// known to spin after an unplug; these should sleep.
//   build/bin/bench_unplug
#include "benchpty.h"
#include "common/prompter.h"
#include "controller/commandexchange.h"
#include "procstats.h"
#include "serial/qtserialport.h"
#include "terminal/frmTerminal.h"
#include "terminal/terminalsession.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

class Quiet : public Prompter {
public:
    int told = 0;
    Answer message(const Message &) override
    {
        ++told;
        return Answer::Ok;
    }
    std::optional<QString> input(const QString &, const QString &, const QString &) override { return {}; }
    QString openFile(const FileDialog &) override { return {}; }
};

// A pseudo-terminal linked as COMn; returns its master, which the caller closes to unplug it.
int plugIn(const QString &ports, int com)
{
    const BenchPty pty(ports, com);
    ::close(pty.slave);
    return pty.master;
}

void run(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir dir;
    const QString ports = dir.filePath(QStringLiteral("ports"));
    QDir().mkpath(ports);
    qputenv("KELVARN_PORTS", ports.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Quiet prompter;
    Prompter::install(&prompter);
    QTextStream out(stdout);

    // The terminal: open, then the device goes away; three seconds of what follows.
    const int terminalLine = plugIn(ports, 1);
    frmTerminal w;
    w.session().togglePort();
    run(200);
    ::close(terminalLine);
    run(200);
    double cpu0 = procstats::cpuSeconds();
    run(3000);
    const double terminalCpu = procstats::cpuSeconds() - cpu0;
    out << "terminal unplugged while open: port " << (w.session().port().PortOpen() ? "still open" : "closed")
        << ", operator told " << prompter.told
        << " time(s), CPU over the next 3 s: " << QString::number(terminalCpu / 3 * 100, 'f', 2)
        << " % of a core (goal <= 1 %)" << Qt::endl;

    // The console's exchange: the controller's line disappears 100 ms into the 7000 ms wait.
    const int controllerLine = plugIn(ports, 4);
    QtSerialPort port;
    CommandExchange exchange(
        port, [] { return false; }, [] { return false; });
    QTimer::singleShot(100, [&] { ::close(controllerLine); });
    QElapsedTimer clock;
    clock.start();
    cpu0 = procstats::cpuSeconds();
    const QString result = exchange.send(4, "AT#I007D0?");
    const double exchangeCpu = procstats::cpuSeconds() - cpu0;
    out << "controller line gone mid-exchange: result " << result << " after " << clock.elapsed()
        << " ms, CPU " << QString::number(exchangeCpu / (clock.elapsed() / 1000.0) * 100, 'f', 2)
        << " % of a core (goal <= 1 %)" << Qt::endl;
    return 0;
}
