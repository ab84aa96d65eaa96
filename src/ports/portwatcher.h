#pragma once

#include "ports/portdirectory.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QTimer>

// Tells its owners when the device behind a COM number appears or goes away, and numbers new devices on
// the way. Woken by the system (inotify on the devices folder, its stable names and the port map),
// never by a polling loop: while nothing changes it costs nothing.
class PortWatcher : public QObject {
    Q_OBJECT
public:
    explicit PortWatcher(QObject *parent = nullptr);

    // Whether the device behind `comPort` is there now, as last seen.
    bool present(int comPort) const { return m_present.contains(comPort); }
    // The directory it watches, its folders as they were when the watcher was made.
    const PortDirectory &directory() const { return m_directory; }

signals:
    void appeared(int comPort);
    void wentAway(int comPort);
    // Something changed in the devices or the map: lists of ports may want redrawing.
    void changed();

private:
    void watchFolders();
    void look();

    const PortDirectory m_directory;
    QFileSystemWatcher m_watcher;
    QTimer m_settle; // one look for a burst of changes (a device, then its stable names)
    QSet<int> m_present;
};
