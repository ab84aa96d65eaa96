#pragma once

#include "poll/output/outputsettings.h"

#include <QList>
#include <QString>

// What a run of the poller does, from its command line and config file.
struct PollSettings {
    QString folder; // where sensorbase.txt and temptransfer.txt are
    QList<int> ports; // the controllers' COM numbers; empty: scan COM16 down to COM1
    qint64 everyMs = 0; // the time from one round's start to the next; 0: rounds back to back
    int count = 0; // rounds to run; 0: one, or until stopped with everyMs
    OutputSettings outputs; // CSV, JSON, MQTT, Prometheus, limits, and which sensors to read
    bool wait = false; // wait for a poller already running instead of leaving at once
    QString networksPath; // which network answered on which port, kept between runs; empty: not kept
};
