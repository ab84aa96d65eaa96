/*
 * Reads collected option values, using the last one given, and words mistakes with the origin of
 * that value.
 */
#include "poll/cli/optionvalues.h"

#include "common/safetext.h"

#include <QDir>
#include <QFileInfo>

OptionValue OptionValues::last(const QString &name) const
{
    const QList<OptionValue> given = m_values.value(name);
    return given.isEmpty() ? OptionValue() : given.constLast();
}

QString OptionValues::path(const QString &name) const
{
    const OptionValue v = last(name);
    if (!v.origin.inFile() || v.text.isEmpty())
        return v.text;
    QString text = v.text;
    // Only "~" or "~/..." expand; "~user" stays as written and is then taken from the file's
    // folder.
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
        text = QDir::homePath() + text.mid(1);
    // Example: "data/x.prom" read from /srv/conf/poll.conf becomes /srv/conf/data/x.prom, and an
    // absolute path is only cleaned.
    return QDir::cleanPath(QFileInfo(v.origin.file).absoluteDir().absoluteFilePath(text));
}

QString OptionValues::wrongValue(const QString &name, const QString &why) const
{
    const OptionValue v = last(name);
    return v.origin.tell(QStringLiteral("--%1 %2: %3").arg(name, safetext::shown(v.text), why));
}

QString OptionValues::wrongUse(const QString &name, const QString &why) const
{
    return last(name).origin.tell(QStringLiteral("--%1 %2").arg(name, why));
}
