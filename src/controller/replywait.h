#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <functional>

class QTimer;
class SerialPort;

// Wakes every wait for a reply at once, so that it can test its flags (a window closed, the program
// ending).
class WaitWaker : public QObject
{
    Q_OBJECT
public:
    static WaitWaker &instance();
signals:
    void wake();
};

// The line ends a controller's replies close with.
namespace replymarkers {
inline const QByteArray kOkLine = QByteArrayLiteral("OK\r\n");
inline const QByteArray kSorryLine = QByteArrayLiteral("SORRY\r\n");
inline const QByteArray kCrLf = QByteArrayLiteral("\r\n");
} // namespace replymarkers

// The most of a reply kept: far more than any controller sends. A peer that floods without ever ending a
// reply keeps only its latest bytes.
constexpr qsizetype kMaxReply = 64 * 1024;

// Collects what `port` receives until one of `markers` has arrived or `stop()` holds. Each arrival is
// searched only where a marker could newly end, so a flood costs what it brings. Pending window events
// run meanwhile; between arrivals the wait sleeps and is woken only by data, by `timer` (whose own
// handler raises the caller's time-out flag) or by WaitWaker. A failed read adds nothing.
QByteArray collectReply(SerialPort &port, QTimer &timer, const QByteArrayList &markers,
                        const std::function<bool()> &stop);

// Why a port could not be made ready: the platform's text, and whether another program holds the port.
struct OpenFailure
{
    QString text;
    bool inUse = false;
    bool notAllowed = false; // this user may not open the device
};

// A controller's port made ready for a dialogue: `comPort` at "9600,N,8,1", open. False when a step
// failed (the port is then closed again, and `failure`, when given, says why).
bool openControllerPort(SerialPort &port, qint16 comPort, OpenFailure *failure = nullptr);

// One command of a dialogue: written with CR, then the reply collected under `timer` armed for `ms`,
// which raises `timedOut`.
QByteArray askController(SerialPort &port, const QByteArray &command, QTimer &timer, int ms, bool &timedOut,
                         const QByteArrayList &markers, const std::function<bool()> &stop = {});
