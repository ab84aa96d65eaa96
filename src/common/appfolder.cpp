/*
 * Resolves the folder for the console's files: a folder given to set() wins; otherwise the choice
 * is fixed at first use, as the per-user data folder when an installed sample table is found
 * beside the program, or the program's own folder when none is. settle() copies that sample into
 * the chosen folder on a first start, and it is the only function that writes anything.
 */
#include "appfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace appfolder {

namespace {
    QString &overridden()
    {
        static QString folder;
        return folder;
    }

    const QString kTable = QStringLiteral("temptransfer.txt");

    // The sample table an installed program brings, in <prefix>/share/kelvarn beside <prefix>/bin.
    QString installedSample()
    {
        const QString sample = QDir(QCoreApplication::applicationDirPath())
                                   .filePath(QStringLiteral("../share/kelvarn/") + kTable);
        return QFile::exists(sample) ? QDir::cleanPath(sample) : QString();
    }

    QString chosen()
    {
        // Computed once per process, so a sample table installed or removed later does not move
        // the folder.
        static const QString folder = [] {
            if (installedSample().isEmpty())
                return QCoreApplication::applicationDirPath();
            return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                .filePath(QStringLiteral("kelvarn"));
        }();
        return folder;
    }
} // namespace

QString sampleTable()
{
    return installedSample();
}

QString path()
{
    return overridden().isEmpty() ? chosen() : overridden();
}

QString file(const QString &name)
{
    return QDir(path()).filePath(name);
}

void set(const QString &folder)
{
    overridden() = folder;
}

QString settle()
{
    const QString sample = installedSample();
    // Returns early if the folder was overridden, there is no sample, or a table is already
    // present, so an edited table is never replaced.
    if (!overridden().isEmpty() || sample.isEmpty() || QFile::exists(file(kTable)))
        return QString();
    QDir().mkpath(path());
    if (!QFile::copy(sample, file(kTable)))
        return QString();
    QFile::setPermissions(file(kTable),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return QStringLiteral("Kelvarn Control keeps the sensor registry and the temperature table in %1.\n\n"
                          "The sample temperature table has been copied there.")
        .arg(QDir::toNativeSeparators(path()));
}

} // namespace appfolder
