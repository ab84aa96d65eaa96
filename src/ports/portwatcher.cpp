#include "ports/portwatcher.h"

#include <QFileInfo>

namespace {
constexpr int kSettleMs = 30;
constexpr int kUdevRetryMs = 250;
} // namespace

PortWatcher::PortWatcher(QObject *parent) : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &PortWatcher::look);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
    watchFolders();
    m_directory.numberAndReport();
    m_present = m_directory.presentPorts();
}

// The folders whose entries change when a device comes or goes or the map is edited; a folder made
// later (the first adapter's serial/by-id, the map folder's first link) is watched from then on.
void PortWatcher::watchFolders()
{
    const QString devices = m_directory.devicesFolder();
    QString map = m_directory.mapFolder();
    if (map.isEmpty())
        map = m_directory.numberingFolder();
    QStringList wanted { devices, devices + QStringLiteral("/serial"),
                         devices + QStringLiteral("/serial/by-id") };
    if (!map.isEmpty())
        wanted << map << QFileInfo(map).absolutePath();
    QStringList add;
    for (const QString &f : std::as_const(wanted))
        if (QFileInfo(f).isDir() && !m_watcher.directories().contains(f))
            add << f;
    if (!add.isEmpty())
        m_watcher.addPaths(add);
}

void PortWatcher::look()
{
    watchFolders();
    const PortDirectory::Numbering numbering = m_directory.numberAndReport();
    if (numbering.waiting)
        m_settle.start(kUdevRetryMs);
    const QSet<int> now = m_directory.presentPorts();
    const QSet<int> before = m_present;
    m_present = now;
    for (int n = 1; n <= PortDirectory::kHighestNumbered; ++n) {
        if (now.contains(n) && !before.contains(n))
            emit appeared(n);
        else if (!now.contains(n) && before.contains(n))
            emit wentAway(n);
    }
    emit changed();
}
