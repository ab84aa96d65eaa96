/*
 * Ignores SIGXFSZ where the platform defines it; elsewhere this does nothing.
 */
#include "processguards.h"

#include <csignal>

namespace processguards {

void ignoreFileSizeSignal()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace processguards
