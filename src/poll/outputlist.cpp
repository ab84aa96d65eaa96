/*
 * Builds the outputs for a poll run: the stdout table always, and the CSV history only when a path
 * is set.
 */
#include "outputlist.h"

#include "csvoutput.h"
#include "tableoutput.h"

ReadingOutputs outputsFor(const PollSettings &settings, QTextStream &out, QTextStream &err)
{
    ReadingOutputs outputs;
    outputs.push_back(std::make_unique<TableOutput>(out));
    if (!settings.csvPath.isEmpty())
        outputs.push_back(std::make_unique<CsvOutput>(settings.csvPath, err));
    return outputs;
}
