#pragma once

#include <QMap>
#include <QString>

// Which network last answered on each port, kept between runs (one "COM12 17" line per port), so that a
// port another program holds at the next scan can be named for the sensors of its network.
namespace portmemory {

QString defaultPath();
// Nothing remembered when the file is missing or unreadable; lines that are not "COMn nid" are passed over.
QMap<int, qint16> load(const QString &path);
// Written whole under a temporary name and renamed; false with `why` set when it cannot be.
bool save(const QString &path, const QMap<int, qint16> &seen, QString *why);

} // namespace portmemory
