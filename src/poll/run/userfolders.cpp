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
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) == 0;
}

} // namespace

QString state()
{
    return fromEnvironment("XDG_STATE_HOME", QDir::homePath() + QStringLiteral("/.local/state"))
        + QStringLiteral("/kelvarn");
}

QString runtime()
{
    const QString session = QStringLiteral("/run/user/%1").arg(::getuid());
    QString folder = fromEnvironment("XDG_RUNTIME_DIR", ownPrivateFolder(session) ? session : state());
    QDir().mkpath(folder);
    return folder;
}

QString defaultConfig()
{
    return fromEnvironment("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"))
        + QStringLiteral("/kelvarn/poll.conf");
}

} // namespace userfolders
