/*
 * Runs one command-and-reply exchange with a controller over a serial port. openControllerPort
 * readies the port, and askController writes the command and arms the caller's timer. collectReply
 * then runs a local event loop that any port arrival, timer tick or WaitWaker signal quits, and
 * after each wake it reads and searches again. The timer and the stop test belong to the caller,
 * while the one WaitWaker is shared by every collectReply.
 */
#include "controller/replywait.h"

#include "serial/serialport.h"

#include <QEventLoop>
#include <QTimer>

WaitWaker &WaitWaker::instance()
{
    static WaitWaker waker;
    return waker;
}

QByteArray collectReply(SerialPort &port, QTimer &timer, const QByteArrayList &markers,
                        const std::function<bool()> &stop)
{
    // The longest marker fixes how far before the last searched end a marker could still begin;
    // with markers of 4 and 7 bytes the search restarts 6 bytes back.
    qsizetype longest = 0;
    for (const QByteArray &m : markers)
        longest = qMax(longest, m.size());
    QByteArray buffer;
    qsizetype searched = 0; // bytes before this cannot begin a marker not yet found
    QEventLoop loop;
    QObject::connect(&port, &SerialPort::dataArrived, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&WaitWaker::instance(), &WaitWaker::wake, &loop, &QEventLoop::quit);
    for (;;) {
        try {
            buffer += port.Input();
        } catch (const SerialError &) {
        }
        if (buffer.size() > kMaxReply) {
            // Only the newest kMaxReply bytes are kept, so positions shift; searched moves back by
            // the bytes dropped, floored at 0, and still marks what was already searched.
            const qsizetype drop = buffer.size() - kMaxReply;
            buffer.remove(0, drop);
            searched = qMax<qsizetype>(0, searched - drop);
        }
        // Example: searched 100 and longest 7 ("SORRY\r\n") give a search from 94, so a marker
        // split across two arrivals is still found.
        const qsizetype from = qMax<qsizetype>(0, searched - (longest - 1));
        for (const QByteArray &m : markers) {
            if (buffer.indexOf(m, from) >= 0)
                return buffer;
        }
        searched = buffer.size();
        // The stop test comes after the search, so a reply that completed just as the time-out
        // fired is still returned.
        if (stop && stop())
            return buffer;
        // exec returns on the next data, timer tick or wake, and the loop then reads again.
        loop.exec();
    }
}

bool openControllerPort(SerialPort &port, qint16 comPort, OpenFailure *failure)
{
    try {
        port.setCommPort(comPort);
        port.setSettings(QStringLiteral("9600,N,8,1"));
        port.setPortOpen(true);
        return true;
    } catch (const SerialError &e) {
        if (failure)
            *failure = { QString::fromStdString(e.what()), e.inUse(), e.notAllowed() };
        closeQuietly(port);
        return false;
    }
}

QByteArray askController(SerialPort &port, const QByteArray &command, QTimer &timer, int ms, bool &timedOut,
                         const QByteArrayList &markers, const std::function<bool()> &stop)
{
    try {
        port.Output(command + '\r');
    } catch (const SerialError &) {
    }
    // timedOut is cleared before the timer starts; the timer's handler raises it, and the lambda
    // hands it to collectReply as part of the stop test.
    timedOut = false;
    timer.setInterval(ms);
    timer.start();
    const QByteArray reply = collectReply(port, timer, markers, [&] { return timedOut || (stop && stop()); });
    // The timer is stopped whatever ended the wait, so it does not go on ticking into the next
    // command's wait.
    timer.stop();
    return reply;
}
