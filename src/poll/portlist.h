#pragma once

#include <QTextStream>

// `kelvarn-poll ports`: each COM number the port map gives, the device behind it, what the system knows of
// that device and whether another program holds it, and the number a new adapter will get. It writes
// nothing: numbering is for the programs that open ports. Ports this user may not open are told on `err`.
namespace portlist {

void print(QTextStream &out, QTextStream &err);

} // namespace portlist
