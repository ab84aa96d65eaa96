#include "fonts.h"

#include <QFont>
#include <QStringList>

void installFontSubstitutes()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Liberation Sans has Arial's metrics, the closest to the small sans-serif faces the forms name.
    const QStringList sans
        = { QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans") };
    for (const char *name : { "MS Sans Serif", "Small Fonts", "Tahoma", "Verdana", "Trebuchet MS", "Arial" })
        QFont::insertSubstitutions(QString::fromLatin1(name), sans);
}
