#include "serial/gensioloop.h"

#include "serial/serialport.h"

#include <gensio/gensio.h>
#include <gensio/gensio_os_funcs_public.h>

#include <csignal>
#include <future>
#include <mutex>
#include <thread>

namespace gensioloop {

namespace {

class Loop
{
public:
    Loop()
    {
        // gensio wakes its loop's thread with a signal sent to that thread alone; by default the signal
        // would end the program, so it is given a handler that does nothing (unless the program has one).
        struct sigaction current {};
        if (::sigaction(GENSIO_DEF_WAKE_SIG, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction wake {};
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

QString errorText(int err)
{
    return QString::fromUtf8(gensio_err_to_str(err));
}

} // namespace gensioloop
