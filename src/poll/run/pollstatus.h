#pragma once

// The exit statuses of kelvarn-poll, and how the statuses of a run's parts combine.
namespace exitcodes {
constexpr int kAllRead = 0;
constexpr int kSomeFailed = 1;
constexpr int kBadUsage = 2; // bad command line, or a file that cannot be read or written
constexpr int kOutsideLimits = 3; // a good reading outside its sensor's limits
constexpr int kAlreadyRunning = 4; // another poller holds the lock
constexpr int kInterrupted = 5; // stopped by SIGINT or SIGTERM before the run's end
constexpr int kNotDelivered = 6; // an MQTT broker did not get every sensor's latest state

// The status that says more of the two: a file that cannot be used outranks an interruption, which
// outranks readings that did not reach the broker, then a reading outside its limits, then a failed
// sensor.
int worse(int a, int b);
} // namespace exitcodes
