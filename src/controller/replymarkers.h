#pragma once

#include <QByteArray>

// The line ends a controller's replies close with.
namespace replymarkers {
inline const QByteArray kOkLine = QByteArrayLiteral("OK\r\n");
inline const QByteArray kSorryLine = QByteArrayLiteral("SORRY\r\n");
inline const QByteArray kCrLf = QByteArrayLiteral("\r\n");
} // namespace replymarkers

// The most of a reply kept: far more than any controller sends. A peer that floods without ever ending a
// reply keeps only its latest bytes.
constexpr qsizetype kMaxReply = 64 * 1024;
