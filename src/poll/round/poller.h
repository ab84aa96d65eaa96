#pragma once

#include "poll/output/readingoutput.h"
#include "poll/readings/reading.h"
#include "poll/round/pollround.h"
#include "poll/round/pollsettings.h"
#include "poll/run/pollstatus.h"
#include "registry/sensorrecord.h"
#include "sensors/temperaturetable.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PollClock;
class ProgressLine;
class QTextStream;

// Reads every registered sensor through the controller of its network, round after round: each reading
// to every one of `outputs`, a line on `err` for each problem, the progress on `out` when `progress`.
class Poller {
public:
    Poller(PollSettings settings, PortFactory ports, PollClock &clock, std::function<bool()> stopRequested,
           ReadingOutputs outputs, QTextStream &out, QTextStream &err, bool progress);

    // All the rounds, then the outputs' end; the worst exit code of any of them.
    int run();
    // One round, every network at once. Stops after the readings in progress once a stop is asked for.
    int runRound();

    // The readings of the last round, in registry order.
    const std::vector<Reading> &readings() const { return m_readings; }

private:
    struct Inputs {
        std::vector<SensorRecord> sensors; // those the run reads
        TempTable table;
        std::vector<SensorRecord> registry; // every registered one
    };
    // The registry and the table, read afresh each round; nothing (and a line on `err`) when one cannot be.
    std::optional<Inputs> loadInputs();
    int runRounds();
    void note(const QString &line);
    void fail(const QString &what, const QString &why);
    // The outputs' statuses since the last look, folded into `code`.
    int collectStatus(int code) const;

    PollSettings m_settings;
    PortFactory m_ports;
    PollClock &m_clock;
    std::function<bool()> m_stop;
    ReadingOutputs m_outputs;
    QTextStream &m_out;
    QTextStream &m_err;
    bool m_progress;
    std::vector<Reading> m_readings;
};
