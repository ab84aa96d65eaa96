#include "poll/run/pollstatus.h"

namespace exitcodes {

namespace {

int rank(int code)
{
    switch (code) {
    case kAllRead: return 0;
    case kSomeFailed: return 1;
    case kOutsideLimits: return 2;
    case kInterrupted: return 3;
    case kAlreadyRunning: return 4;
    default: return 5; // kBadUsage, and anything not known here
    }
}

} // namespace

int worse(int a, int b) { return rank(b) > rank(a) ? b : a; }

} // namespace exitcodes
