#include "serial/gensioloop.h"

#include "serial/serialport.h"

#include <gensio/gensio.h>
#include <gensio/gensio_os_funcs_public.h>

#include <csignal>
#include <ctime>
#include <future>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace gensioloop {

namespace {

    class Loop {
    public:
        Loop()
        {
            // gensio wakes its loop's thread with a signal sent to that thread alone; by default the signal
            // would end the program, so it is given a handler that does nothing (unless the program has one).
            struct sigaction current { };
            if (::sigaction(GENSIO_DEF_WAKE_SIG, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
                struct sigaction wake { };
                wake.sa_handler = [](int) {};
                sigemptyset(&wake.sa_mask);
                wake.sa_flags = SA_RESTART;
                ::sigaction(GENSIO_DEF_WAKE_SIG, &wake, nullptr);
            }
            std::promise<int> started;
            auto result = started.get_future();
            // The functions are made on the loop's own thread: gensio keeps its wake-up signal blocked on the
            // thread that made them, and only that thread waits in its selector.
            m_thread = std::thread([this, &started] {
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe, nullptr); // gensio's own writes: see QuietPipe
                const int err = gensio_default_os_hnd(GENSIO_DEF_WAKE_SIG, &m_o);
                if (err == 0) {
                    m_waiter = gensio_os_funcs_alloc_waiter(m_o);
                    if (!m_waiter) {
                        started.set_value(GE_NOMEM);
                        return;
                    }
                }
                started.set_value(err);
                if (err == 0)
                    gensio_os_funcs_wait(m_o, m_waiter, 1, nullptr); // runs gensio until the program ends
            });
            m_err = result.get();
            if (m_err != 0)
                m_thread.join();
        }
        ~Loop()
        {
            if (m_err != 0)
                return;
            gensio_os_funcs_wake(m_o, m_waiter);
            m_thread.join();
            gensio_os_funcs_free_waiter(m_o, m_waiter);
            // The functions themselves stay: a connection not yet closed by its port may still refer to them.
        }

        int error() const { return m_err; }
        gensio_os_funcs *funcs() const { return m_o; }

    private:
        std::thread m_thread;
        gensio_os_funcs *m_o = nullptr;
        gensio_waiter *m_waiter = nullptr;
        int m_err = 0;
    };

} // namespace

gensio_os_funcs *funcs()
{
    static Loop loop;
    if (loop.error() != 0)
        throw SerialError(QStringLiteral("Network ports unavailable: ") + errorText(loop.error()));
    return loop.funcs();
}

QuietPipe::QuietPipe()
{
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    m_wasPending = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    m_blocked = !sigismember(&old, SIGPIPE);
}

QuietPipe::~QuietPipe()
{
    if (!m_wasPending) {
        // Take the signal our writes raised, if any, before it can be delivered.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec now {};
        while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) { }
    }
    if (m_blocked) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    }
}

QString errorText(int err)
{
    return QString::fromUtf8(gensio_err_to_str(err));
}

} // namespace gensioloop
