#pragma once

#include <QString>

// The application folder: where the executable lives and the files that ship beside it (skin/,
// resources/, libnim.so, OrvaLogConf.ini) are found; and the data folder, where the files the
// client writes (OrvaLogConf.ini's working copy, orva.ini, Log/, dump/, updatebox/) go.
//
// A per-user install (the installer's folder, or a build) is one folder: the data folder is the
// application folder, as it always was. A system install (the Debian package, whose folder holds
// the file kSystemInstallMark and belongs to root) keeps the application folder read-only; each
// user's data folder is $XDG_STATE_HOME/Examora/ (~/.local/state/Examora/), made on first use
// (not ~/.local/share/Examora/, where the per-user installer puts the client).
namespace AppFolder {

// The file beside the executable that marks a system install.
inline constexpr char kSystemInstallMark[] = "system-install";

// The folder of the running executable, ending in "/". An override, when set, wins.
[[nodiscard]] QString Path();

// The full path of the running executable.
[[nodiscard]] QString ExecutablePath();

// Whether this is a system install (kSystemInstallMark beside the executable).
[[nodiscard]] bool IsSystemInstall();

// Where the client writes, ending in "/": Path() for a per-user install, the user's data folder
// for a system install (made, private to the user, on first call). An override, when set, wins.
[[nodiscard]] QString DataPath();

// Replaces the folder (both folders) for this process (an empty text restores the real ones). For
// tests and for hosts that embed the client's core.
void Override(const QString& folder);

} // namespace AppFolder
