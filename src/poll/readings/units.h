#pragma once

#include <QString>
#include <optional>

// The temperature units a person reads: customary (°F, as the console shows) or SI (°C).
enum class Units { Customary, Si };

// "si" or "customary", as the options give them; nothing for any other text.
inline std::optional<Units> parseUnits(const QString &text)
{
    if (text == QLatin1String("si"))
        return Units::Si;
    if (text == QLatin1String("customary"))
        return Units::Customary;
    return std::nullopt;
}

namespace units {

inline QString symbol(Units u)
{
    return u == Units::Si ? QStringLiteral("°C") : QStringLiteral("°F");
}

} // namespace units
