#include "filesender.h"

#include "outputdrain.h"
#include "serial/serialport.h"

#include <QFileInfo>

FileSender::FileSender(SerialPort &port, QObject *parent) : QObject(parent), m_port(port)
{
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &FileSender::step);
    m_step.setSingleShot(true);
    m_step.setInterval(0);
    connect(&m_step, &QTimer::timeout, this, &FileSender::step);
    // The next chunk is never written from inside the port's own report of the last one, and a report
    // while nothing waits for it (the port took the chunk at once) costs nothing.
    connect(&m_port, &SerialPort::outputProgress, this, [this] {
        if (m_waiting)
            m_step.start();
    });
}

bool FileSender::start(const QString &path, QString *failure)
{
    if (!QFileInfo(path).isFile()) {
        *failure = path + QStringLiteral(" is not a regular file");
        return false;
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        *failure = m_file.errorString();
        return false;
    }
    m_chunk = m_port.OutBufferSize();
    m_length = m_file.size();
    m_sent = 0;
    m_running = true;
    m_waiting = false;
    // The first chunk goes out once the caller has shown the transmission.
    m_step.start();
    return true;
}

void FileSender::cancel()
{
    if (m_running)
        finish();
}

// Once the chunk in the port has left (or the port has closed: its output then fails), the next ones, as
// long as the port takes each at once, up to a turn's worth; the rest on the next turn.
void FileSender::step()
{
    if (!m_running)
        return;
    if (m_waiting) {
        if (!outputDrained(m_port))
            return;
        m_waiting = false;
        m_tick.stop();
    }
    for (qint64 turn = 0; turn < kTurnBytes;) {
        if (m_sent >= m_length) {
            finish();
            return;
        }
        const qint64 n = sendChunk();
        if (!m_running)
            return; // refused, the file shrank to nothing, or the port's loss ended it meanwhile
        if (!outputDrained(m_port)) {
            m_waiting = true;
            m_tick.start();
            return;
        }
        turn += n;
    }
    m_step.start();
}

// Sends the next chunk and returns its size; ends the transmission when there is none or the port
// refuses it.
qint64 FileSender::sendChunk()
{
    // Exactly the bytes the file held when its length was taken; a short read means it shrank.
    const qint64 want = qMin(m_chunk, m_length - m_sent);
    const QByteArray bytes = m_file.read(want);
    if (bytes.isEmpty()) {
        finish();
        return 0;
    }
    m_sent = bytes.size() < want ? m_length : m_sent + bytes.size();
    try {
        m_port.Output(bytes);
    } catch (const SerialError &e) {
        emit refused(QString::fromUtf8(e.what()));
        cancel(); // unless a Cancel came while the operator read why
    }
    return bytes.size();
}

void FileSender::finish()
{
    m_running = false;
    m_waiting = false;
    m_tick.stop();
    m_step.stop();
    m_file.close();
    emit finished();
}
