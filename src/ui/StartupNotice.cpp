/*
 * Completes a freedesktop startup-notification launch over X11 and asks the window manager to
 * activate a window. CompleteAndActivate quotes the startup id into a "remove" message. Broadcast
 * splits that message into 20-byte client messages sent to the root window from a short-lived
 * input-only window. A _NET_ACTIVE_WINDOW request then follows, carrying the time that LaunchTime
 * parses from the id. Everything goes out on the shared connection and is flushed once at the end.
 */
#include "ui/StartupNotice.h"

#include "ui/XConnection.h"

#include <QWidget>

#include <algorithm>
#include <cstring>

namespace StartupNotice {

namespace {

// A value of the message as the protocol quotes it: in double quotes, with " and \ escaped.
QByteArray Quoted(const QByteArray& value)
{
    QByteArray quoted = "\"";
    for (const char c : value) {
        // For example, a"b becomes "a\"b", so a quote inside the id cannot end the value early.
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + '"';
}

// The message goes to the root window in pieces of 20 bytes, its closing NUL included: the first
// as _NET_STARTUP_INFO_BEGIN, the rest as _NET_STARTUP_INFO, each from a window of the sender's.
void Broadcast(xcb_connection_t* connection, xcb_window_t root, const QByteArray& message)
{
    const xcb_atom_t begin = XConnection::Atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = XConnection::Atom(connection, "_NET_STARTUP_INFO");
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE) {
        return;
    }
    const xcb_window_t sender = xcb_generate_id(connection);
    // Override-redirect keeps the window manager from managing the throwaway sender window.
    const uint32_t overrideRedirect = 1;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, sender, root, -100, -100, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                      &overrideRedirect);
    // The NUL is part of the message, so a message of exactly 40 bytes needs a third piece that
    // holds only the NUL.
    const QByteArray text = message + '\0';
    // For example, 45 bytes plus the NUL gives pieces at 0, 20 and 40, the last carrying 6 bytes.
    // The zeroed event leaves the remaining bytes as NULs.
    for (qsizetype at = 0; at < text.size(); at += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        event.type = at == 0 ? begin : more;
        std::memcpy(event.data.data8, text.constData() + at,
                    static_cast<std::size_t>(std::min<qsizetype>(20, text.size() - at)));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_destroy_window(connection, sender);
}

} // namespace

unsigned int LaunchTime(const QByteArray& startupId)
{
    // The last "_TIME" counts: "abc_TIME1234" gives 1234, while "x_TIMEabc" fails toUInt and gives
    // 0.
    const qsizetype at = startupId.lastIndexOf("_TIME");
    if (at < 0) {
        return 0;
    }
    bool ok = false;
    const unsigned int time = startupId.mid(at + 5).toUInt(&ok);
    return ok ? time : 0;
}

bool CompleteAndActivate(QWidget* window, const QByteArray& startupId)
{
    xcb_connection_t* connection = XConnection::Get();
    // With no X connection or an empty id, nothing is sent and the caller learns it by the false.
    if (connection == nullptr || startupId.isEmpty()) {
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr) {
        return false;
    }
    Broadcast(connection, screen->root, "remove: ID=" + Quoted(startupId));

    // _NET_ACTIVE_WINDOW from an application (source 1), as of the launch's time (EWMH).
    const xcb_atom_t active = window != nullptr ? XConnection::Atom(connection, "_NET_ACTIVE_WINDOW")
                                                : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    if (active != XCB_ATOM_NONE) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        // window() names the top-level window, so a child widget passed in still activates its
        // frame window.
        event.window = static_cast<xcb_window_t>(window->window()->winId());
        event.type = active;
        event.data.data32[0] = 1;
        event.data.data32[1] = LaunchTime(startupId);
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
    }
    // xcb requests are buffered; the flush pushes the removal and the activation to the server
    // before returning.
    xcb_flush(connection);
    return true;
}

} // namespace StartupNotice
