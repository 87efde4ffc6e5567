#pragma once

#include <xcb/xcb.h>

// The client's own X connection (Qt's) and its atoms, for the few X11 requests and messages Qt
// has no interface for: the compositor's selection, startup notification, activation.
namespace XConnection {

// Qt's connection to the X server; null on every other platform (Wayland, offscreen).
[[nodiscard]] xcb_connection_t* Get();

// The atom of that name; XCB_ATOM_NONE when the server does not answer.
[[nodiscard]] xcb_atom_t Atom(xcb_connection_t* connection, const char* name);

} // namespace XConnection
