/*
 * Applies the registry's rules to a sensor's unit ID, network ID and name. It also finds the first
 * table entry whose unit and network IDs have the same leading numeric values as the given ones.
 */
#include "sensorrules.h"

#include "common/numeric.h"
#include "registrystate.h"

namespace {

bool inRange(double v)
{
    return v != 0 && v <= 125;
}

} // namespace

bool requiredFieldsValid(const QString &uid, const QString &nid, const QString &name)
{
    return inRange(numeric::leadingValue(uid)) && inRange(numeric::leadingValue(nid)) && !name.isEmpty();
}

int findSameNumbers(const QString &uid, const QString &nid)
{
    const double u = numeric::leadingValue(uid);
    const double n = numeric::leadingValue(nid);
    for (int i = 1; i <= globals::SensorCount(); ++i) {
        if (numeric::leadingValue(globals::Sensors[i].uid) == u
            && numeric::leadingValue(globals::Sensors[i].nid) == n)
            return i;
    }
    return 0;
}
