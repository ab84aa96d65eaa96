// Transmit Text File against a plain copy of the same file into the same pseudo-terminal, the far end
// reading at once: total time (median of 5), CPU and peak memory for a 1 MB and a 20 MB file.
//
//   build/bin/bench_transmit
#include "benchpty.h"
#include "common/prompter.h"
#include "procstats.h"
#include "serial/serialport.h"
#include "terminal/frmTerminal.h"
#include "terminal/terminalsession.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// Chooses the file to send; every other box is answered with its first button.
class FilePrompter : public Prompter {
public:
    QString file;
    Answer message(const Message &m) override
    {
        QTextStream(stderr) << "box: " << m.text << Qt::endl;
        return Answer::Ok;
    }
    std::optional<QString> input(const QString &, const QString &, const QString &) override { return {}; }
    QString openFile(const FileDialog &) override { return file; }
};

using procstats::cpuSeconds;
using procstats::statusKb;

// A reader of `expected` bytes on the master side, in a process of its own; returns its pid.
pid_t startReader(int master, qint64 expected)
{
    const pid_t pid = fork();
    if (pid == 0) {
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) & ~O_NONBLOCK);
        char buf[65536];
        qint64 got = 0;
        while (got < expected) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                _exit(1);
            got += n;
        }
        _exit(0);
    }
    return pid;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

constexpr int kRuns = 5;

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("ports"));
    qputenv("KELVARN_PORTS", dir.filePath(QStringLiteral("ports")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FilePrompter prompter;
    Prompter::install(&prompter);

    const BenchPty pty(dir.filePath(QStringLiteral("ports")), 1);
    const int master = pty.master;
    const int slave = pty.slave;
    fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) & ~O_NONBLOCK); // the plain copy writes as the line takes it

    QTextStream out(stdout);
    out << "file     plain copy   terminal   ratio (goal <= 1.5)   terminal CPU   peak memory growth"
        << Qt::endl;
    frmTerminal w;
    w.session().togglePort();
    for (int mb : { 1, 20 }) {
        const qint64 size = qint64(mb) * 1000 * 1000;
        prompter.file = dir.filePath(QStringLiteral("send-%1.txt").arg(mb));
        {
            QFile f(prompter.file);
            f.open(QIODevice::WriteOnly);
            const QByteArray line = QByteArray(78, 'k') + "\r\n";
            for (qint64 n = 0; n < size; n += line.size())
                f.write(line.left(int(qMin<qint64>(line.size(), size - n))));
        }

        std::vector<double> plainRuns, termRuns;
        double cpu = 0;
        long peak = 0, rssBefore = 0;
        for (int run = 0; run < kRuns; ++run) {
            // The plain copy: the file written into the pseudo-terminal as fast as it takes it.
            QElapsedTimer clock;
            pid_t reader = startReader(master, size);
            clock.start();
            {
                QFile f(prompter.file);
                f.open(QIODevice::ReadOnly);
                char buf[65536];
                qint64 n;
                while ((n = f.read(buf, sizeof buf)) > 0)
                    for (qint64 done = 0; done < n;)
                        done += ::write(slave, buf + done, n - done);
            }
            waitpid(reader, nullptr, 0);
            plainRuns.push_back(clock.nsecsElapsed() / 1e6);

            // The terminal's Transmit Text File, to the far end's last byte.
            if (run == 0)
                rssBefore = statusKb("VmRSS:");
            reader = startReader(master, size);
            const double cpuBefore = cpuSeconds();
            clock.start();
            {
                QEventLoop sending; // the transmission runs on the event loop
                QObject::connect(&w.session(), &TerminalSession::stateChanged, &sending,
                                 [&](const TerminalState &state) {
                                     if (state.transmitting.isEmpty())
                                         sending.quit();
                                 });
                w.transmitTextFile();
                if (w.session().transmitting())
                    sending.exec();
            }
            waitpid(reader, nullptr, 0);
            termRuns.push_back(clock.nsecsElapsed() / 1e6);
            cpu += (cpuSeconds() - cpuBefore) / kRuns;
            peak = statusKb("VmHWM:");
        }
        const double plainMs = median(plainRuns), termMs = median(termRuns);
        out << QStringLiteral("%1 MB").arg(mb, 3) << QStringLiteral("  %1 ms").arg(plainMs, 9, 'f', 1)
            << QStringLiteral("  %1 ms").arg(termMs, 8, 'f', 1)
            << QStringLiteral("  %1").arg(termMs / plainMs, 10, 'f', 2)
            << QStringLiteral("  %1 s").arg(cpu, 21, 'f', 3)
            << QStringLiteral("  %1 MB (RSS %2 MB, peak %3 MB)")
                   .arg((peak - rssBefore) / 1024.0, 6, 'f', 2)
                   .arg(rssBefore / 1024.0, 0, 'f', 1)
                   .arg(peak / 1024.0, 0, 'f', 1)
            << Qt::endl;
    }
    w.session().port().setPortOpen(false);
    return 0;
}
