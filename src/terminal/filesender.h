#pragma once

#include <QFile>
#include <QObject>
#include <QTimer>

class SerialPort;

// A text file going out through the port in chunks the size of its output buffer, each after the one
// before has left. Driven by the port's output progress and a short tick for what the driver still
// holds; a line that takes each chunk at once gets them one after another, a turn of the event loop at a
// time, so the window stays free and only one chunk is held. The port's owner cancels it when the port
// is lost, so that the loss is told once, by the owner, not again as a refused output.
class FileSender : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 20; // the driver's queue gives no signal as it empties
    // At most this much goes out in one turn while the line keeps taking it: a turn then costs little
    // beside its chunks, and the window still gets a look in every few milliseconds.
    static constexpr qint64 kTurnBytes = 64 * 1024;

    explicit FileSender(SerialPort &port, QObject *parent = nullptr);

    // Opens `path` and starts sending it; false with the reason in `failure` when the file cannot be
    // read (anything but a regular file is refused: opening a FIFO would wait for a writer).
    bool start(const QString &path, QString *failure);
    // Stops before the next chunk and cleans up.
    void cancel();
    bool running() const { return m_running; }

signals:
    // The output was refused; `text` is the platform's description. finished() follows.
    void refused(const QString &text);
    // The transmission is over (sent, cancelled or refused), its file closed.
    void finished();

private:
    void step();
    qint64 sendChunk();
    void finish();

    SerialPort &m_port;
    QFile m_file;
    QTimer m_tick;
    QTimer m_step; // zero-time, single shot: the next turn of the event loop, without waking it
    qint64 m_chunk = 0;
    qint64 m_length = 0; // taken once at the start: a file that grows meanwhile goes out as it was
    qint64 m_sent = 0;
    bool m_running = false;
    bool m_waiting = false;
};
