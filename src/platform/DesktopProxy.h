#pragma once

#include <string>

// The desktop's proxy for an address, as libproxy reads it: GNOME's and KDE's settings (manual
// proxies with their exceptions, or a PAC address), and WPAD where the desktop asks for it. The
// answer for an origin is kept for a minute, so that a page's many requests ask once. The first
// question of a process loads libproxy's modules, and a PAC file is fetched when one is named:
// it may take a moment, so it is never asked on the UI thread. Outside a desktop session (no
// XDG_CURRENT_DESKTOP, DESKTOP_SESSION, ...) the answer is a direct connection, unasked.
namespace DesktopProxy {

// "http://host:port" for an http proxy; empty for a direct connection, and for proxies the
// client's channels cannot all take (SOCKS). ws and wss addresses are asked as http and https.
[[nodiscard]] std::string For(const std::string& address);

} // namespace DesktopProxy
