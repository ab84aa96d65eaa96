#pragma once

#include "poll/readings/reading.h"
#include "poll/readings/sensorlimits.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <vector>

// The node exporter's textfile of the readings, written after every round: per sensor its temperature,
// battery, whether it was read, when it last was, its limits and its alarm; per round its time and
// duration. Written to a temporary file in the same folder and renamed, so a scrape never sees half a
// file.
class PrometheusFile {
public:
    // Takes over the times of the last good readings from the file a previous run left.
    PrometheusFile(QString path, const Limits &limits);

    // The text for a round that started at `start` and took `seconds`.
    QByteArray text(const std::vector<Reading> &readings, const QDateTime &start, double seconds);
    // Writes it; false with `why` set when the file cannot be written.
    bool write(const std::vector<Reading> &readings, const QDateTime &start, double seconds, QString *why);

private:
    QString m_path;
    const Limits &m_limits;
    QHash<QString, qint64> m_lastGood; // label set -> seconds since the epoch
};
