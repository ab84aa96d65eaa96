#pragma once

#include "showreceivedtext.h"

#include <QFile>
#include <functional>

// The terminal's capture file: opened at its end, written as bytes, nothing added.
class LogFile : public LogSink {
public:
    bool isOpen() const override { return m_file.isOpen(); }
    // Opens `path` for writing bytes after its last byte, creating it when missing. Throws std::exception.
    void open(const QString &path);
    void write(const QByteArray &bytes) override;
    bool retryWrite(const QString &failure) override { return onWriteFailure && onWriteFailure(failure); }
    void closeLog() override;
    void close() { m_file.close(); }

    // The window's Close Log File, which closes this file and brings the window in line.
    std::function<void()> onCloseLog;
    // Asks whether a failed write goes again; without it, the log closes.
    std::function<bool(const QString &)> onWriteFailure;

private:
    QString failureText(const QByteArray &bytes, qint64 written);

    QFile m_file;
};
