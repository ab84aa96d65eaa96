#include "poll/run/stopsignals.h"

#include "controller/waitwaker.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace stopsignals {

namespace {

    volatile std::sig_atomic_t g_requested = 0;
    int g_pipe[2] = { -1, -1 };

    void onSignal(int sig)
    {
        if (g_requested) {
            std::signal(sig, SIG_DFL);
            std::raise(sig);
            return;
        }
        g_requested = 1;
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    }

} // namespace

void install()
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // The handler only writes a byte; the event loop reads it and wakes the waits, which look at the flag.
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buffer[16];
        while (::read(g_pipe[0], buffer, sizeof buffer) > 0) { }
        emit WaitWaker::instance().wake();
    });
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a call blocked in the kernel (a write to a stuck pipe, the wait for another poller's
    // lock) ends with EINTR, so that a stop is never held up by it.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool requested()
{
    return g_requested != 0;
}

} // namespace stopsignals
