#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

// The terminal's saved port settings: the per-user store of texts under application "Kelvarn Terminal",
// section "Properties" (on Linux the file "Kelvarn Terminal.conf" in $XDG_CONFIG_HOME or ~/.config).
namespace terminalsettings {

inline const QString kSettings = QStringLiteral("Settings");
inline const QString kCommPort = QStringLiteral("CommPort");
inline const QString kHandshaking = QStringLiteral("Handshaking");
inline const QString kEcho = QStringLiteral("Echo");
// The terminal's own options, saved beside the port's.
inline const QString kReconnect = QStringLiteral("Reconnect");
inline const QString kTimestamps = QStringLiteral("Timestamps");
inline const QString kHex = QStringLiteral("Hex");
inline const QString kNewLine = QStringLiteral("NewLineOn"); // "CR", "LF" or "CR, LF or CR LF"
inline const QString kEnter = QStringLiteral("EnterSends"); // "CR", "LF" or "CR LF"

// The stored text, or the empty text when the key is missing.
QString read(const QString &key);
void write(const QString &key, const QString &value);
// Several keys in the order given, the store written out once (each write waits for the disk).
void write(const QList<std::pair<QString, QString>> &values);

// "True" or "False" (either case, blanks around allowed) as a truth value; nothing for any other text.
std::optional<bool> truth(const QString &text);
inline QString truthText(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace terminalsettings
