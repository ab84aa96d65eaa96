#pragma once

#include "poll/round/poller.h"

class QTextStream;

// The outputs a run's settings ask for, in the order they are fed: the table on `out`, then the history.
ReadingOutputs outputsFor(const PollSettings &settings, QTextStream &out, QTextStream &err);
