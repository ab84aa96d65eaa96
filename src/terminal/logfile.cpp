#include "logfile.h"

#include <cerrno>
#include <stdexcept>
#include <unistd.h>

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

// Why a write failed, in the system's words. A write that stored part of the text leaves QFile without an
// error of its own ("Unknown error"): the rest, written once more, makes the system say why.
QString LogFile::failureText(const QByteArray &bytes, qint64 written)
{
    if (written < 0 || m_file.error() != QFileDevice::NoError)
        return m_file.errorString();
    errno = 0;
    const ssize_t more
        = ::write(m_file.handle(), bytes.constData() + written, size_t(bytes.size() - written));
    return more < 0 ? qt_error_string(errno) : m_file.errorString();
}

void LogFile::write(const QByteArray &bytes)
{
    const qint64 at = m_file.pos();
    const qint64 written = m_file.write(bytes);
    if (written == bytes.size())
        return;
    // A write cut short (a full disk) is taken back, so that Retry writes the text once, whole.
    const QString text = failureText(bytes, written);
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
