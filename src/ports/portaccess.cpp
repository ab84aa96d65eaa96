/*
 * Tells whether this user may open a serial device, using access() for read and write, and builds
 * advice from the device's owner, group and mode read by stat(). adviceOnce keeps a flag for the
 * whole process, so only the first piece of advice in a run is returned.
 */
#include "ports/portaccess.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace portaccess {

std::optional<QString> refusal(const QString &device)
{
    // ENOENT counts as no refusal: the later open of the device reports that it is missing.
    if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0 || errno == ENOENT)
        return std::nullopt;
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString advice(const QString &device)
{
    struct stat st { };
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return {};
    const group *g = ::getgrgid(st.st_gid);
    const QString groupName = g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid);
    // Joining the group is suggested only when the group may both read and write and is not group
    // 0.
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && st.st_gid != 0)
        return QStringLiteral("%1 may be used by the members of the group %2: add yourself to it "
                              "(sudo usermod -aG %2 $USER) and log in again")
            .arg(device, groupName);
    const passwd *owner = ::getpwuid(st.st_uid);
    return QStringLiteral("%1 (owner %2, group %3, mode %4) is not open to you: ask your administrator "
                          "for access")
        .arg(device, owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(st.st_uid), groupName)
        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

QString adviceOnce(const QString &device)
{
    static bool told = false;
    if (told)
        return {};
    QString text = advice(device);
    // Set only when there was text, so a device that stat() cannot read does not use up the one
    // piece of advice.
    told = !text.isEmpty();
    return text;
}

QString withAdviceOnce(const QString &refusal, const QString &device)
{
    const QString advice = adviceOnce(device);
    return advice.isEmpty() ? refusal : refusal + QStringLiteral("\n\n") + advice;
}

} // namespace portaccess
