#pragma once

#include <QString>

// A folder only this user can reach: the update's download folder, the single-instance folder.
namespace PrivateFolder {

// True when path is a real folder (not a link) owned by this user that nobody else may enter. A
// folder of ours that is wider is narrowed to 0700 when narrow is set.
[[nodiscard]] bool Is(const QString& path, bool narrow);

// Makes path (0700, its parents as usual) unless it exists, then answers Is(path, true).
[[nodiscard]] bool Ensure(const QString& path);

} // namespace PrivateFolder
