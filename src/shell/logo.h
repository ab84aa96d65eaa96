#pragma once

#include <QIcon>
#include <QPixmap>

// The Kelvarn logo and window icon, drawn rather than stored so they stay sharp at any size.
QPixmap kelvarnLogo(const QSize &size);
QIcon kelvarnIcon();
