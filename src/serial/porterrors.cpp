/*
 * Builds the SerialError an operator sees when a port cannot be opened or configured, using the
 * platform's strerror words rather than whatever text a failed call left. refusedOpen classifies a
 * refused open, and heldBy and notAllowed phrase the in-use and permission cases with the COM
 * number.
 */
#include "serial/porterrors.h"

#include <cerrno>
#include <cstring>

namespace porterrors {

QString busy()
{
    return QString::fromLocal8Bit(std::strerror(EBUSY));
}

QString gone()
{
    return QString::fromLocal8Bit(std::strerror(ENODEV));
}

SerialError heldBy(int comPort, const std::optional<portholder::Holder> &holder)
{
    // With no holder known, only the platform's busy words are given, without the port number.
    if (!holder)
        return SerialError(busy(), SerialError::Kind::InUse);
    return SerialError(QStringLiteral("COM%1 in use by %2").arg(comPort).arg(holder->text()),
                       SerialError::Kind::InUse);
}

SerialError notAllowed(int comPort, const QString &device, const QString &text)
{
    return SerialError(QStringLiteral("COM%1 (%2): %3").arg(comPort).arg(device, text),
                       SerialError::Kind::NotAllowed);
}

bool deniedText(const QString &text)
{
    // Matched by exact text against the strerror words in the current locale, so any other wording
    // is not seen as a denial.
    return text == QString::fromLocal8Bit(std::strerror(EACCES))
        || text == QString::fromLocal8Bit(std::strerror(EPERM));
}

SerialError refusedOpen(QSerialPort::SerialPortError error, const QString &text, bool holderKnown)
{
    // Only a permission refusal can be reclassified: busy text, or any text other than
    // EACCES/EPERM when a holder is known, becomes InUse with the busy words.
    if (error != QSerialPort::PermissionError)
        return SerialError(text);
    // The system's own refusal of this user is about permissions, whoever else has the device.
    if (text == busy() || (holderKnown && !deniedText(text)))
        return SerialError(busy(), SerialError::Kind::InUse);
    return SerialError(text);
}

SerialError refusedSpeed(qint32 speed, const QString &text)
{
    return SerialError(QStringLiteral("The port refused the speed %1: %2").arg(speed).arg(text));
}

} // namespace porterrors
