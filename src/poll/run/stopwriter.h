#pragma once

#include <QIODevice>
#include <functional>

// Writes to a file descriptor (stdout, stderr) in the poller's own loop, so that a stop signal ends a
// write blocked on a pipe nobody reads: the signal interrupts the write (its handler does not restart
// calls), and the loop gives up once `stop()` holds instead of writing again. Qt's own stdout file retries
// an interrupted write for ever.
class StopWriter : public QIODevice {
public:
    StopWriter(int fd, std::function<bool()> stop);

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    int m_fd;
    std::function<bool()> m_stop;
    bool m_interrupted = false;
};
