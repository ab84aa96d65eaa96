#include "terminalsettings.h"

#include <QSettings>

namespace terminalsettings {

namespace {
    // The application title names the store; values are written and read as texts, so that "9600,n,8,1" is
    // never taken for a list.
    QSettings store()
    {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvarn Terminal"));
    }
    const QString kSection = QStringLiteral("Properties/");
} // namespace

QString read(const QString &key)
{
    const QVariant v = store().value(kSection + key);
    return v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
}

void write(const QString &key, const QString &value)
{
    QSettings s = store();
    s.setValue(kSection + key, value);
    s.sync();
}

void write(const QList<std::pair<QString, QString>> &values)
{
    QSettings s = store();
    for (const auto &[key, value] : values)
        s.setValue(kSection + key, value);
    s.sync();
}

std::optional<bool> truth(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

} // namespace terminalsettings
