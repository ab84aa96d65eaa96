/*
 * Holds the scan and reply waits, starting at the constants, until shortenForTests replaces both.
 */
#include "timeouts.h"

namespace timeouts {

namespace {
    int g_scan = kScanMs;
    int g_reply = kReplyMs;
} // namespace

int scanMs()
{
    return g_scan;
}
int replyMs()
{
    return g_reply;
}

void shortenForTests(int scan, int reply)
{
    g_scan = scan;
    g_reply = reply;
}

} // namespace timeouts
