/*
 * Registers close actions under increasing handles; closeAll runs every registered action and
 * forgets them all.
 */
#include "openfiles.h"

#include <map>

namespace openfiles {

namespace {
std::map<Handle, std::function<void()>> &table()
{
    static std::map<Handle, std::function<void()>> t;
    return t;
}
Handle g_next = 1;
} // namespace

Handle add(std::function<void()> close)
{
    const Handle h = g_next++;
    table()[h] = std::move(close);
    return h;
}

void remove(Handle h) { table().erase(h); }

void closeAll()
{
    // The table is moved out and cleared first, so an action that calls remove or add cannot
    // disturb this loop.
    auto all = std::move(table());
    table().clear();
    for (auto &entry : all)
        entry.second();
}

} // namespace openfiles
