#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// The far end of a pseudo-terminal linked as COMn in a port map folder: reads and writes raw bytes.
class PtyPeer {
public:
    PtyPeer(const QString &folder, int comPort)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ::grantpt(m_master);
        ::unlockpt(m_master);
        m_device = QString::fromLocal8Bit(::ptsname(m_master));
        // Held open, raw, so that the line keeps its settings between the terminal's sessions.
        m_slave = ::open(m_device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t {};
        ::tcgetattr(m_slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave, TCSANOW, &t);
        m_link = QDir(folder).filePath(QStringLiteral("COM%1").arg(comPort));
        QFile::remove(m_link);
        QFile::link(m_device, m_link);
    }
    ~PtyPeer()
    {
        hangUp();
        QFile::remove(m_link);
    }

    QString device() const { return m_device; }
    int slave() const { return m_slave; } // held open by the peer: the line's settings can be read there
    // The speed the program set on the line, as the line holds it (B921600 and the like).
    speed_t lineSpeed() const
    {
        termios t {};
        ::tcgetattr(m_slave, &t);
        return ::cfgetospeed(&t);
    }

    // What has arrived since the last call.
    QByteArray read()
    {
        QByteArray all;
        char buf[65536];
        ssize_t n;
        while (m_master >= 0 && (n = ::read(m_master, buf, sizeof buf)) > 0)
            all.append(buf, n);
        return all;
    }
    // Reads until `count` bytes have come (or the test's patience ends).
    QByteArray readAtLeast(qsizetype count, int timeoutMs = 5000)
    {
        QByteArray all = read();
        QDeadlineTimer deadline(timeoutMs);
        while (all.size() < count && !deadline.hasExpired()) {
            QTest::qWait(5);
            all += read();
        }
        return all;
    }
    void write(const QByteArray &bytes)
    {
        QCOMPARE(::write(m_master, bytes.constData(), bytes.size()), bytes.size());
    }
    // Writes everything, letting the program read between what the line takes at a time; false when the
    // program has not taken it all within `timeoutMs` (-1: no limit).
    bool writeAll(const QByteArray &bytes, int timeoutMs = -1)
    {
        const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
        for (qsizetype at = 0; at < bytes.size();) {
            if (deadline.hasExpired())
                return false;
            const ssize_t n = ::write(m_master, bytes.constData() + at, bytes.size() - at);
            if (n > 0)
                at += n;
            else
                QTest::qWait(2);
        }
        return true;
    }
    // Whether the line takes output now: not while flow control (an XOFF from this end) holds it back.
    bool takesOutput() const
    {
        pollfd p { m_slave, POLLOUT, 0 };
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
    }
    // Bytes written that the program has not read yet.
    int unread() const
    {
        int n = 0;
        return m_slave >= 0 && ::ioctl(m_slave, FIONREAD, &n) == 0 ? n : 0;
    }
    // The device goes away, as an unplugged adapter does.
    void hangUp()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
        m_slave = m_master = -1;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_device;
    QString m_link;
};
