/*
 * Asks the X server whether a compositing manager owns the _NET_WM_CM_S selection of the default
 * screen, taking the screen number from DISPLAY. With no X connection, or when the atom cannot be
 * had, it answers true.
 */
#include "ui/Compositing.h"

#include "ui/XConnection.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace Compositing {

bool IsActive()
{
    xcb_connection_t* connection = XConnection::Get();
    if (connection == nullptr) {
        return true;
    }
    // The selection of the default screen, as a compositing manager announces itself (EWMH).
    const char* display = std::getenv("DISPLAY");
    int screen = 0;
    if (display != nullptr) {
        const std::string name(display);
        // The dot counts only after the last colon: ":1.2" gives screen 2, while a dot inside a
        // host name before the colon is ignored. With no colon at all the test never holds and the
        // screen stays 0.
        if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > name.rfind(':')) {
            screen = std::atoi(name.c_str() + dot + 1);
        }
    }
    const std::string selection = "_NET_WM_CM_S" + std::to_string(screen);
    const xcb_atom_t atom = XConnection::Atom(connection, selection.c_str());
    if (atom == XCB_ATOM_NONE) {
        return true;
    }
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom), nullptr),
        &std::free);
    return owner != nullptr && owner->owner != XCB_NONE;
}

} // namespace Compositing
