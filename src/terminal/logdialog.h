#pragma once

#include "common/prompter.h"

// The terminal's one file dialog, OpenLog: an Open dialog whose default extension is "LOG"; each command
// gives it its own title and filter.
namespace logdialog {

inline Prompter::FileDialog make(const QString &title, const QString &filter)
{
    return { title, filter, QStringLiteral("LOG"), QStringLiteral("OpenLog") };
}

} // namespace logdialog
