#include "controller/commandexchange.h"

#include "common/codepage.h"
#include "common/timeouts.h"
#include "controller/replywait.h"
#include "serial/serialport.h"

#include <QCoreApplication>

QByteArray replyValue(const QByteArray &reply, const QByteArray &command)
{
    const qsizetype at = reply.indexOf(command);
    if (at < 0)
        return {};
    QByteArray value = reply.mid(at + command.size() + 2); // past the line end behind the echo
    const qsizetype end = value.indexOf(replymarkers::kCrLf);
    if (end >= 0)
        value.truncate(end);
    return value;
}

CommandExchange::CommandExchange(SerialPort &port, std::function<bool()> cancelled,
                                 std::function<bool()> abandoned, QObject *parent)
    : QObject(parent), MSComm2(port), m_cancelled(std::move(cancelled)), m_abandoned(std::move(abandoned))
{
    timerMain.setTimerType(Qt::PreciseTimer);
    timerMain.setSingleShot(true);
    connect(&timerMain, &QTimer::timeout, this, [this] { ReplyTimedOut = true; });
}

QString CommandExchange::send(qint16 comPort, const QByteArray &command)
{
    enum class Code { XX, NR, OK } code = Code::XX;
    QByteArray buffer;
    openFailure = {};
    if (openControllerPort(MSComm2, comPort, &openFailure)) {
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            if (attemptStarted)
                attemptStarted(attempt);
            buffer = askController(MSComm2, command, timerMain, timeouts::replyMs(), ReplyTimedOut,
                                   { replymarkers::kOkLine, replymarkers::kSorryLine }, m_abandoned);
            if (ReplyTimedOut) {
                code = Code::NR;
                break;
            }
            if (buffer.contains("OK")) {
                code = Code::OK;
                break;
            }
            // "SORRY", or a wait the operator abandoned: the code stays XX.
            buffer.clear();
            if (m_cancelled() || m_abandoned())
                break;
        }
    }

    closeQuietly(MSComm2);
    QCoreApplication::processEvents();

    switch (code) {
    case Code::NR: return QStringLiteral("NR");
    case Code::XX: return QStringLiteral("XX");
    case Code::OK: break;
    }
    return QStringLiteral("OK\t") + codepage::decode(replyValue(buffer, command));
}
