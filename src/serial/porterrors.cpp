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

SerialError refusedOpen(QSerialPort::SerialPortError error, const QString &text, bool holderKnown)
{
    if (error != QSerialPort::PermissionError)
        return SerialError(text);
    // The system's own refusal of this user is about permissions, whoever else has the device.
    const bool notAllowed = text == QString::fromLocal8Bit(std::strerror(EACCES))
        || text == QString::fromLocal8Bit(std::strerror(EPERM));
    if (text == busy() || (holderKnown && !notAllowed))
        return SerialError(busy(), SerialError::Kind::InUse);
    return SerialError(text);
}

} // namespace porterrors
