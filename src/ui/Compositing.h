#pragma once

// Whether the desktop composites translucent windows. Without a compositing manager (common on
// lighter X desktops and remote sessions) the transparent corners of a rounded window show black,
// so such windows are cut to their shape instead.
namespace Compositing {

// Asked of the X server each time (a compositor may start or stop at any moment): true when a
// compositing manager owns the screen's _NET_WM_CM_S selection, and on every other platform
// (Wayland always composites).
[[nodiscard]] bool IsActive();

} // namespace Compositing
