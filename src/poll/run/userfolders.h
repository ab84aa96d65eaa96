#pragma once

#include <QString>

// The poller's per-user folders, as the XDG base directories name them.
namespace userfolders {

// Where the lock of the running poller lives: $XDG_RUNTIME_DIR when it is this user's own private folder;
// else (cron gives none) the session's usual one, /run/user/<uid>, when it is; else the state folder,
// created when missing.
QString runtime();
// What the poller remembers between runs: $XDG_STATE_HOME/kelvarn, or ~/.local/state/kelvarn.
QString state();
// The configuration file read when --config is not given: $XDG_CONFIG_HOME/kelvarn/poll.conf, or
// ~/.config/kelvarn/poll.conf.
QString defaultConfig();

} // namespace userfolders
