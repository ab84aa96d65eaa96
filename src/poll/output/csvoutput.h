#pragma once

#include "poll/history/history.h"
#include "poll/output/readingoutput.h"

#include <QString>

class QTextStream;

// The CSV history: opened for each round, a row appended for each reading as it comes, put on disk at
// the round's end. A file that cannot be opened or written is status 2 and one line on stderr; the
// round's other outputs go on.
class CsvOutput : public ReadingOutput {
public:
    CsvOutput(QString path, bool byteOrderMark, QTextStream &err)
        : m_path(std::move(path)), m_byteOrderMark(byteOrderMark), m_err(err)
    {
    }

    void beginRound(const QDateTime &start) override;
    void take(const Reading &r) override;
    void endRound(const RoundSummary &summary) override;

private:
    void failed(const QString &why);

    QString m_path;
    bool m_byteOrderMark; // on a new file
    QTextStream &m_err;
    history::Writer m_writer;
};
