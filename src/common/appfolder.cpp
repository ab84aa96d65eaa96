#include "appfolder.h"

#include <QCoreApplication>
#include <QDir>

namespace appfolder {

namespace {
QString &overridden()
{
    static QString folder;
    return folder;
}
} // namespace

QString path()
{
    return overridden().isEmpty() ? QCoreApplication::applicationDirPath() : overridden();
}

QString file(const QString &name) { return QDir(path()).filePath(name); }

void set(const QString &folder) { overridden() = folder; }

} // namespace appfolder
