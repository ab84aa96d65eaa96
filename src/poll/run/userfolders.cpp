#include "poll/run/userfolders.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace userfolders {

namespace {

    QString fromEnvironment(const char *name, const QString &fallback)
    {
        const QString value = qEnvironmentVariable(name);
        return QDir::isAbsolutePath(value) ? value : fallback;
    }

    bool ownPrivateFolder(const QString &path)
    {
        struct stat st { };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
            && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
    }

} // namespace

QString state()
{
    return fromEnvironment("XDG_STATE_HOME", QDir::homePath() + QStringLiteral("/.local/state"))
        + QStringLiteral("/kelvarn");
}

QString runtime()
{
    // Only a folder of the user's own that no one else may enter: in a shared one (a sticky /tmp named
    // by XDG_RUNTIME_DIR) another user could plant the lock and hold it.
    QString given = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(given) && ownPrivateFolder(given))
        return given;
    QString session = QStringLiteral("/run/user/%1").arg(::getuid());
    if (ownPrivateFolder(session))
        return session;
    QString folder = state();
    QDir().mkpath(folder);
    return folder;
}

QString defaultConfig()
{
    return fromEnvironment("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"))
        + QStringLiteral("/kelvarn/poll.conf");
}

} // namespace userfolders
