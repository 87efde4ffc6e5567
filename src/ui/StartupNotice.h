#pragma once

#include <QByteArray>

class QWidget;

// The X11 side of a launch (freedesktop startup notification): when a later start hands over the
// launcher's startup id, the running client completes that launch, so that the launcher's busy
// cursor ends, and asks the window manager to activate its window as of the launch's time, so
// that focus-stealing prevention lets the window come forward.
namespace StartupNotice {

// Sends "remove: ID=<id>" and, with a window, a _NET_ACTIVE_WINDOW request for its top-level
// window with the time the id carries ("..._TIME<n>", else none). False without an X connection
// (Wayland).
bool CompleteAndActivate(QWidget* window, const QByteArray& startupId);

// The time in an id of the form "..._TIME<n>"; 0 (no time) otherwise.
[[nodiscard]] unsigned int LaunchTime(const QByteArray& startupId);

} // namespace StartupNotice
