#pragma once

#include "poll/output/outputsettings.h"
#include "poll/output/readingoutput.h"

class QTextStream;

// The outputs a run's settings ask for, in the order they are fed: the table on `out`, then the history.
ReadingOutputs outputsFor(const OutputSettings &settings, QTextStream &out, QTextStream &err);
