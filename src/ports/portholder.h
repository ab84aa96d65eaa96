#pragma once

#include <QString>
#include <optional>

// Which other program holds a serial device open, as far as this user may see: its open files in /proc,
// or a lock file of the kind serial programs leave in /run/lock.
namespace portholder {

struct Holder
{
    qint64 pid = 0;
    QString program; // empty when the system does not say
};

std::optional<Holder> holderOf(const QString &device);

} // namespace portholder
