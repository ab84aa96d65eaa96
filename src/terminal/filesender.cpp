#include "filesender.h"

#include "link/serialport.h"

#include <QFileInfo>

FileSender::FileSender(SerialPort &port, QObject *parent) : QObject(parent), m_port(port)
{
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &FileSender::look);
    // Queued: the next chunk is never written from inside the port's own report of the last one.
    connect(&m_port, &SerialPort::outputProgress, this, &FileSender::look, Qt::QueuedConnection);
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
    // The first chunk goes out once the caller has shown the transmission.
    QTimer::singleShot(0, this, &FileSender::sendNext);
    return true;
}

void FileSender::cancel()
{
    if (m_running)
        finish();
}

void FileSender::sendNext()
{
    if (!m_running)
        return;
    // Exactly the bytes the file held when its length was taken; a short read means it shrank.
    const qint64 want = qMin(m_chunk, m_length - m_sent);
    const QByteArray bytes = want > 0 ? m_file.read(want) : QByteArray();
    if (bytes.isEmpty()) {
        finish(); // an empty file sends nothing
        return;
    }
    m_sent = bytes.size() < want ? m_length : m_sent + bytes.size();
    try {
        m_port.Output(bytes);
    } catch (const SerialError &e) {
        emit refused(QString::fromUtf8(e.what()));
        cancel(); // unless a Cancel came while the operator read why
        return;
    }
    m_waiting = true;
    m_tick.start();
    look();
}

// The drain wait: the next chunk once the port has sent everything (or has closed: its output then fails).
void FileSender::look()
{
    if (!m_running || !m_waiting)
        return;
    bool drained = true;
    try {
        drained = !m_port.PortOpen() || m_port.OutBufferCount() == 0;
    } catch (const SerialError &) {
    }
    if (!drained)
        return;
    m_waiting = false;
    m_tick.stop();
    if (m_sent >= m_length)
        finish();
    else
        sendNext();
}

void FileSender::finish()
{
    m_running = false;
    m_waiting = false;
    m_tick.stop();
    m_file.close();
    emit finished();
}
