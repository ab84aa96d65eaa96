#include "logfile.h"

#include <stdexcept>

void LogFile::open(const QString &path)
{
    m_file.close();
    m_file.setFileName(path);
    // Unbuffered: each write reaches the system at once, so its failure is seen where it happens.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !m_file.seek(m_file.size())) {
        const QString text = m_file.errorString();
        m_file.close();
        throw std::runtime_error(text.toStdString());
    }
}

void LogFile::write(const QByteArray &bytes)
{
    const qint64 at = m_file.pos();
    if (m_file.write(bytes) == bytes.size())
        return;
    // A write cut short (a full disk) is taken back, so that Retry writes the text once, whole.
    const QString text = m_file.errorString();
    m_file.resize(at);
    m_file.seek(at);
    m_file.unsetError();
    throw std::runtime_error(text.toStdString());
}

void LogFile::closeLog()
{
    if (onCloseLog)
        onCloseLog();
    else
        close();
}
