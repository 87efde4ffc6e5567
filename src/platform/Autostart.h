#pragma once

#include "platform/WriteResult.h"

#include <QString>

// Start with the desktop session: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/orvaExamora.desktop whose Exec= names the installed command. Its
// TryExec= names it too, so that a session skips the entry once the installation is gone.
namespace Autostart {

// What the entry starts: the command (a name on PATH or a full path) and the icon (a theme name
// or a full path; none when empty).
struct Launcher
{
    QString command;
    QString icon;
};

[[nodiscard]] QString EntryPath();

// True when the entry exists and its Exec= is not empty.
[[nodiscard]] bool IsEnabled();

// Writes (atomically) an entry that starts the launcher's command. On failure an entry there was is
// untouched.
WriteResult Enable(const Launcher& launcher);

// The launcher of the running installation: the package's command "examora" and its icon; for the
// per-user installer's folder (a link to its current version) the link's path, so that an update
// does not leave the entry pointing at a version it removed; else the executable itself.
[[nodiscard]] Launcher ThisInstallation();

// Deletes the entry; false when there was none or it could not be removed.
[[nodiscard]] bool Disable();

// The Exec= value for a program path, quoted and escaped by the desktop entry rules.
[[nodiscard]] QString ExecValue(const QString& executablePath);
// A string value (TryExec=, Icon=) escaped by the desktop entry rules.
[[nodiscard]] QString StringValue(const QString& text);

} // namespace Autostart
