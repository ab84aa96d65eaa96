/*
 * Remembers which network answered on which port, as "COMn nid" lines: load reads them back and
 * skips anything else, and save replaces the file whole.
 */
#include "poll/round/portmemory.h"

#include "poll/run/userfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace portmemory {

QString defaultPath()
{
    return QDir(userfolders::state()).filePath(QStringLiteral("poll-networks"));
}

QMap<int, qint16> load(const QString &path)
{
    static const QRegularExpression line(QStringLiteral("^COM([0-9]{1,3}) ([0-9]{1,5})$"));
    QMap<int, qint16> seen;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return seen;
    while (!file.atEnd()) {
        const auto m = line.match(QString::fromLatin1(file.readLine(256)).trimmed());
        // A line that does not match yields 0, which is dropped below along with any nid past
        // 32767 (e.g. "COM3 40000"), so the qint16 cast never wraps.
        const int nid = m.hasMatch() ? m.captured(2).toInt() : 0;
        if (nid > 0 && nid <= 32767)
            seen.insert(m.captured(1).toInt(), static_cast<qint16>(nid));
    }
    return seen;
}

bool save(const QString &path, const QMap<int, qint16> &seen, QString *why)
{
    // The state folder may not exist yet on a first run, and QSaveFile needs it for its temporary
    // file.
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        for (auto it = seen.begin(); it != seen.end(); ++it)
            file.write(QStringLiteral("COM%1 %2\n").arg(it.key()).arg(it.value()).toLatin1());
        if (file.commit())
            return true;
    }
    *why = file.errorString();
    return false;
}

} // namespace portmemory
