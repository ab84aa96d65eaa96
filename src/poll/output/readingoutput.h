#pragma once

#include "poll/readings/reading.h"
#include "poll/run/pollstatus.h"
#include "registry/sensorrecord.h"

#include <QDateTime>
#include <memory>
#include <vector>

// What a round was, for the outputs that report on rounds as a whole.
struct RoundSummary {
    QDateTime start; // wall clock, as the rows are stamped
    qint64 durationMs = 0;
    int exitCode = 0; // the round's status so far: the sensors', the files'
    const std::vector<Reading> &readings; // the round's readings, in registry order
    // Every registered sensor as the round read the registry: the readings may be of a choice of them.
    const std::vector<SensorRecord> &registry;
};

// One place the readings go: the table on stdout, the CSV history, and so on. Each round the poller
// calls beginRound, then take for each reading in registry order (as soon as every reading before it is
// in), then endRound with all of them (an output that reports on the round as a whole takes them there
// and keeps no copy of its own); endRun after the last round. An output that fails says so on stderr itself
// and raises its status; the poller
// collects that status after each call, so one output's trouble never stops the others.
class ReadingOutput {
public:
    virtual ~ReadingOutput() = default;

    virtual void beginRound(const QDateTime &start) { (void)start; }
    virtual void take(const Reading &r) { (void)r; }
    virtual void endRound(const RoundSummary &summary) { (void)summary; }
    // The run is over: what is still on its way is finished, or counted and told.
    virtual void endRun() { }

    // The worst status since the last call, which clears it.
    int takeStatus()
    {
        const int s = m_status;
        m_status = exitcodes::kAllRead;
        return s;
    }

protected:
    void raiseStatus(int code) { m_status = exitcodes::worse(m_status, code); }

private:
    int m_status = exitcodes::kAllRead;
};

using ReadingOutputs = std::vector<std::unique_ptr<ReadingOutput>>;
