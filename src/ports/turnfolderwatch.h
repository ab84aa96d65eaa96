#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// One inotify watch on a folder of turns, shared by every PortTurn of the process on that folder: a
// program that takes turns on sixteen ports spends one descriptor, not sixteen.
class TurnFolderWatch : public QObject {
    Q_OBJECT
public:
    // The watch of `folder`, made on first use; it lives as long as the application.
    static TurnFolderWatch *of(const QString &folder);

    ~TurnFolderWatch() override;

signals:
    // An entry of the folder was made, removed, renamed, written or touched.
    void changed(const QString &name);

private:
    explicit TurnFolderWatch(const QString &folder);
    void readEvents();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};
