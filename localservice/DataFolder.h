#pragma once

#include <QString>

// Where the local service keeps its database when no --db names one: a folder of its own in the
// user's data folder, $XDG_DATA_HOME/examora-localservice/. Never the client's folder
// ($XDG_DATA_HOME/Examora), which is a per-user installation the installer checks file by file.
namespace DataFolder {

// The default database's path, its folder made (owner only). A database that an earlier service
// left in the client's folder is moved here once (with its WAL files), and that folder is removed
// when nothing else is left in it. On a failure the path is still returned and error says why.
[[nodiscard]] QString DefaultDatabase(QString* error);

} // namespace DataFolder
