#pragma once

#include "reading.h"

#include <QList>
#include <QString>
#include <functional>
#include <vector>

class PollClock;
class QTextStream;
class SerialPort;

// What a run of the poller does, from its command line.
struct PollSettings
{
    QString folder;       // where sensorbase.txt and temptransfer.txt are
    QList<int> ports;     // the controllers' COM numbers; empty: scan COM16 down to COM1
    QString csvPath;      // the history to append to; empty: none
    qint64 everyMs = 0;   // the time from one round's start to the next; 0: rounds back to back
    int count = 0;        // rounds to run; 0: one, or until stopped with everyMs
};

// The exit codes of kelvarn-poll.
namespace exitcodes {
constexpr int kAllRead = 0;
constexpr int kSomeFailed = 1;
constexpr int kBadUsage = 2; // bad command line, or a file that cannot be read or written
} // namespace exitcodes

// Reads every registered sensor through the controller of its network, round after round: the table of
// each round on `out`, a line on `err` for each problem, one row per reading in the history.
class Poller
{
public:
    Poller(PollSettings settings, SerialPort &port, PollClock &clock, std::function<bool()> stopRequested,
           QTextStream &out, QTextStream &err, bool progress);

    // All the rounds; the worst exit code of any of them.
    int run();
    // One round. Stops after the reading in progress once a stop is asked for.
    int runRound();

    // The readings of the last round, in registry order.
    const std::vector<Reading> &readings() const { return m_readings; }

private:
    void fail(const QString &what, const QString &why);

    PollSettings m_settings;
    SerialPort &m_port;
    PollClock &m_clock;
    std::function<bool()> m_stop;
    QTextStream &m_out;
    QTextStream &m_err;
    bool m_progress;
    std::vector<Reading> m_readings;
};
