#include "ports/turnfolderwatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>
#include <climits>
#include <sys/inotify.h>
#include <unistd.h>

TurnFolderWatch *TurnFolderWatch::of(const QString &folder)
{
    static QHash<QString, QPointer<TurnFolderWatch>> watches;
    QPointer<TurnFolderWatch> &watch = watches[folder];
    if (!watch)
        watch = new TurnFolderWatch(folder);
    return watch;
}

TurnFolderWatch::TurnFolderWatch(const QString &folder) : QObject(QCoreApplication::instance())
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    // A turn given back is a write and a touch of its file; a program starting to wait renames its file in.
    constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_MODIFY | IN_ATTRIB;
    if (::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), kMask) < 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TurnFolderWatch::readEvents);
}

TurnFolderWatch::~TurnFolderWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TurnFolderWatch::readEvents()
{
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    QStringList names;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len > 0) {
                const QString name = QFile::decodeName(event->name);
                if (!names.contains(name))
                    names.append(name);
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // One word per entry for a burst: a turn given back writes and touches its file at once.
    for (const QString &name : std::as_const(names))
        emit changed(name);
}
