#pragma once

#include <QString>

// The per-user folders of the XDG base directory rules.
namespace XdgPaths {

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; no trailing "/".
[[nodiscard]] QString ConfigHome();

// $XDG_RUNTIME_DIR when it is an absolute path, else an empty text.
[[nodiscard]] QString RuntimeDir();

// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache; no trailing "/".
[[nodiscard]] QString CacheHome();

// A folder only this user can reach, for the client's lock and socket: $XDG_RUNTIME_DIR when it is
// a real folder of this user's that nobody else may enter, else CacheHome()/Examora-run, made 0700
// (and narrowed to 0700 when it is ours but wider). Empty when neither can be had: a folder of
// another owner, a link, or one that cannot be made.
[[nodiscard]] QString PrivateRuntimeDir();

} // namespace XdgPaths
