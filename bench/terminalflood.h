#pragma once

#include "common/prompter.h"
#include "floodpeer.h"
#include "terminal/frmTerminal.h"
#include "terminal/terminalsession.h"

#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

// What the terminal's flood benchmarks share: the window with its port open and settled, and the flood
// itself from a peer process while this process's event loop runs.
namespace terminalflood {

// Answers every question of the window with its first button and counts them: a flood that outruns the
// port's receive buffer is told as an overflow, and no one is there to close the box.
class CountingPrompter : public Prompter {
public:
    Answer message(const Message &) override
    {
        ++asked;
        return Answer::Ok;
    }
    std::optional<QString> input(const QString &, const QString &, const QString &value) override
    {
        return value;
    }
    QString openFile(const FileDialog &) override { return QString(); }
    int asked = 0;
};

// Runs the event loop for `ms` milliseconds.
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The terminal's window, shown, with its port (COM `com`) opened by the Port Open command; half a second
// for the window to be drawn and the port's first wake-ups to pass before anything is measured.
inline std::unique_ptr<frmTerminal> openWindow(int com)
{
    auto w = std::make_unique<frmTerminal>();
    w->show();
    w->session().port().setCommPort(static_cast<qint16>(com));
    w->session().togglePort();
    runFor(500);
    return w;
}

// A child process writes to `master` at `rate` bytes a second for `seconds` while this process's event
// loop runs (a little longer, for the last bytes); the child's figures, none when it could not be had.
inline std::optional<PeerStats> flood(int master, long rate, int seconds)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t peer = fork();
    if (peer == 0) {
        const PeerStats s = ::flood(master, rate, seconds);
        if (::write(pipeFds[1], &s, sizeof s) != sizeof s)
            _exit(1);
        _exit(0);
    }
    ::close(pipeFds[1]); // a child that ends without its figures then reads as none
    runFor(seconds * 1000 + 300);
    int status = 0;
    waitpid(peer, &status, 0);
    PeerStats stats;
    const bool got = peer > 0 && ::read(pipeFds[0], &stats, sizeof stats) == sizeof stats;
    ::close(pipeFds[0]);
    if (!got)
        return std::nullopt;
    return stats;
}

} // namespace terminalflood
