#pragma once

#include <QString>

struct gensio_os_funcs;

// gensio's own event loop, on a thread of its own for the whole program: it runs the sockets, the Telnet
// negotiation and TLS of every network port. Its callbacks never touch a port's state; they hand what
// happened to the port's thread (Qt's event loop), which owns it.
namespace gensioloop {

// The loop's functions, started on first use. Throws SerialError when gensio cannot start.
gensio_os_funcs *funcs();

// Holds back SIGPIPE on this thread while it lives: gensio writes to sockets from the thread that calls
// it, and a write to a connection the far end has closed raises the signal, which the program (or a test
// framework's handler) would take for a crash. The write's own error tells of the closing instead.
class QuietPipe {
public:
    QuietPipe();
    ~QuietPipe();
    QuietPipe(const QuietPipe &) = delete;
    QuietPipe &operator=(const QuietPipe &) = delete;

private:
    bool m_wasPending = false;
    bool m_blocked = false;
};

// gensio's text for one of its error numbers.
QString errorText(int err);

} // namespace gensioloop
