/*
 * Orders the exit statuses by how much they say, so the statuses of a run's parts can be folded
 * into one with worse.
 */
#include "poll/run/pollstatus.h"

namespace exitcodes {

namespace {

    int rank(int code)
    {
        switch (code) {
        case kAllRead: return 0;
        case kSomeFailed: return 1;
        case kOutsideLimits: return 2;
        case kNotDelivered: return 3;
        case kInterrupted: return 4;
        case kAlreadyRunning: return 5;
        default: return 6; // kBadUsage, and anything not known here
        }
    }

} // namespace

int worse(int a, int b)
{
    // When the ranks are equal, as for two unknown codes, a is kept.
    return rank(b) > rank(a) ? b : a;
}

} // namespace exitcodes
