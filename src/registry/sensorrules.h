#pragma once

#include <QString>

// The registry's rules for a sensor's required fields, kept apart from the editor so that the poller's
// `sensors` command applies the same ones.

// Whether the unit ID, network ID and name are acceptable: both numbers 1 to 125, a name not empty.
bool requiredFieldsValid(const QString &uid, const QString &nid, const QString &name);
// Index of the first entry with the same numeric unit and network ID, 0 when none.
int findSameNumbers(const QString &uid, const QString &nid);
