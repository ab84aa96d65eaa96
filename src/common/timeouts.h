#pragma once

// The waits of the controller dialogue. Tests that do not test a wait itself may shorten them.
namespace timeouts {

constexpr int kScanMs = 3000; // each step of the controller scan
constexpr int kReplyMs = 7000; // each attempt of a command exchange

int scanMs();
int replyMs();
void shortenForTests(int scanMs, int replyMs);

} // namespace timeouts
