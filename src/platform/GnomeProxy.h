#pragma once

#include <QStringList>

// GNOME's proxy settings (org.gnome.system.proxy) as the web engine's switches. The engine reads
// KDE's settings itself, but not GNOME's: without these it would go direct on a GNOME desktop
// whose settings name a proxy or a PAC file, while every other channel (through libproxy) takes
// them.
namespace GnomeProxy {

// Whether this is a GNOME session, by the names libproxy and desktop programs go by
// (XDG_CURRENT_DESKTOP, DESKTOP_SESSION, GNOME_DESKTOP_SESSION_ID).
[[nodiscard]] bool IsGnomeSession();

// "--proxy-server=..." with "--proxy-bypass-list=..." for manual proxies, "--proxy-pac-url=..." for
// a PAC address, "--proxy-auto-detect" for WPAD; none when GNOME says no proxy, when this is no
// GNOME session, or when its settings cannot be read.
[[nodiscard]] QStringList EngineSwitches();

} // namespace GnomeProxy
