#pragma once

#include <QString>

// The terminal's saved port settings: the per-user store of texts under application "Kelvarn Terminal",
// section "Properties" (on Linux the file "Kelvarn Terminal.conf" in $XDG_CONFIG_HOME or ~/.config).
namespace terminalsettings {

inline const QString kSettings = QStringLiteral("Settings");
inline const QString kCommPort = QStringLiteral("CommPort");
inline const QString kHandshaking = QStringLiteral("Handshaking");
inline const QString kEcho = QStringLiteral("Echo");

// The stored text, or the empty text when the key is missing.
QString read(const QString &key);
void write(const QString &key, const QString &value);
// Where the values live, for the operator.
QString location();

} // namespace terminalsettings
