#pragma once

#include <QTextStream>

// `kelvarn-poll ports`: each COM number the port map gives, the device behind it, what the system knows of
// that device and whether another program holds it. Numbers new adapters first, as a scan would.
namespace portlist {

void print(QTextStream &out);

} // namespace portlist
