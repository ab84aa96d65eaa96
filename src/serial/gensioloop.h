#pragma once

#include <QString>

struct gensio_os_funcs;

// gensio's own event loop, on a thread of its own for the whole program: it runs the sockets, the Telnet
// negotiation and TLS of every network port. Its callbacks never touch a port's state; they hand what
// happened to the port's thread (Qt's event loop), which owns it.
namespace gensioloop {

// The loop's functions, started on first use. Throws SerialError when gensio cannot start.
gensio_os_funcs *funcs();

// gensio's text for one of its error numbers.
QString errorText(int err);

} // namespace gensioloop
