#include "poll/run/stopwriter.h"

#include <cerrno>
#include <unistd.h>

StopWriter::StopWriter(int fd, std::function<bool()> stop) : m_fd(fd), m_stop(std::move(stop))
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 StopWriter::writeData(const char *data, qint64 size)
{
    if (m_interrupted)
        return -1; // a second wait on the same stuck reader would not end
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, static_cast<size_t>(size - done));
        if (n > 0) {
            done += n;
            // A pipe's write comes back short only when a signal cut it.
            if (done < size && m_stop()) {
                m_interrupted = true;
                return done;
            }
        } else if (n < 0 && errno == EINTR && !m_stop()) {
            continue;
        } else {
            m_interrupted = n < 0 && errno == EINTR;
            // Stopped, or the reader went away: what is left is dropped, and the run goes on to its end.
            return done > 0 ? done : -1;
        }
    }
    return done;
}
