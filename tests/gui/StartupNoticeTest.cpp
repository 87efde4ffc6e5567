/*
 * Tests the startup-notification helper from the outside: a second X client watches the root
 * window for the messages the helper sends, and the test checks them. `RootWatcher` selects
 * property-change and substructure events on the root, then `Read` drains its queue. `Read` joins
 * `_NET_STARTUP_INFO_BEGIN`/`_NET_STARTUP_INFO` pieces into whole strings and records each
 * `_NET_ACTIVE_WINDOW` request. One test checks the "remove" message, its quoting and the
 * activation that follows it. The other checks how the launch time is taken from an id's trailing
 * `_TIME` number.
 */
#include "ui/StartupNotice.h"
#include "TestSupport.h"
#include "ui/XConnection.h"

#include <QGuiApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using TestSupport::WaitFor;

namespace {

// A second client on the test's X display that watches the root window as a launcher and a
// window manager would.
class RootWatcher
{
public:
    RootWatcher()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        // On a failed connection the constructor stops here, so the root and all three atoms stay
        // 0.
        if (xcb_connection_has_error(m_connection) != 0) {
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // Sent events reach any client that selected one of the event's mask bits. Startup
        // messages travel with the property-change mask and activation requests with the
        // substructure masks, so both kinds arrive here.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_begin = Atom("_NET_STARTUP_INFO_BEGIN");
        m_more = Atom("_NET_STARTUP_INFO");
        m_active = Atom("_NET_ACTIVE_WINDOW");
    }
    ~RootWatcher() { xcb_disconnect(m_connection); }
    RootWatcher(const RootWatcher&) = delete;
    RootWatcher& operator=(const RootWatcher&) = delete;

    // Takes what has arrived: startup messages joined up to their NUL, activation requests.
    void Read()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            // The high bit of `response_type` marks events delivered through `SendEvent`; every
            // message watched here is one, so the bit is masked off before comparing.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == m_begin) {
                    // A new `BEGIN` drops any half-joined earlier message, so it cannot prefix
                    // this one.
                    m_partial.clear();
                }
                if (message->type == m_begin || message->type == m_more) {
                    // Each piece carries exactly 20 bytes. A 25-character message comes as 20
                    // bytes with no NUL, then 5 bytes and a NUL; it is pushed once, as 25
                    // characters, when the second piece arrives.
                    const std::string piece(reinterpret_cast<const char*>(message->data.data8), 20);
                    m_partial += piece.substr(0, piece.find('\0'));
                    if (piece.find('\0') != std::string::npos) {
                        m_startupMessages.push_back(m_partial);
                    }
                } else if (message->type == m_active) {
                    // Fields as in EWMH: the event's window is the one to activate, `data32[0]` is
                    // the source indication and `data32[1]` the timestamp.
                    m_activations.push_back(
                        {message->window, message->data.data32[0], message->data.data32[1]});
                }
            }
            // xcb allocates every event with `malloc` and leaves freeing it to the caller.
            std::free(event);
        }
    }

    struct Activation
    {
        xcb_window_t window;
        uint32_t source;
        uint32_t time;
    };

    // Public so the tests can read and clear what `Read` collected.
    std::vector<std::string> m_startupMessages;
    std::vector<Activation> m_activations;

private:
    xcb_atom_t Atom(const char* name) { return XConnection::Atom(m_connection, name); }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    xcb_atom_t m_begin = 0;
    xcb_atom_t m_more = 0;
    xcb_atom_t m_active = 0;
    std::string m_partial;
};

// A later start's startup id completes the launch (a message longer than one piece, quoted) and
// asks for the window's activation as of the launch's time.
TEST(StartupNotice, CompletesTheLaunchAndActivatesAsOfItsTime)
{
    // The watcher talks raw X, so other Qt platforms skip the test.
    if (QGuiApplication::platformName() != u"xcb") {
        GTEST_SKIP() << "needs an X display";
    }
    RootWatcher watcher;
    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));

    // Longer than 20 bytes, so the removal message spans several pieces. Its trailing `_TIME4242`
    // becomes the activation time, 4242.
    const QByteArray id = "launcher-1234-host-examora-7_TIME4242";
    ASSERT_TRUE(StartupNotice::CompleteAndActivate(&window, id));
    // The two messages may arrive in any order and over several polls, so the wait lasts until
    // both lists hold something.
    ASSERT_TRUE(WaitFor([&] {
        watcher.Read();
        return !watcher.m_startupMessages.empty() && !watcher.m_activations.empty();
    }));
    EXPECT_EQ(watcher.m_startupMessages.front(), "remove: ID=\"" + id.toStdString() + "\"");
    EXPECT_EQ(watcher.m_activations.front().window, static_cast<xcb_window_t>(window.winId()));
    EXPECT_EQ(watcher.m_activations.front().source, 1U) << "asked as an application";
    EXPECT_EQ(watcher.m_activations.front().time, 4242U);

    // A quote in the id is escaped; without a window only the launch is completed.
    watcher.m_startupMessages.clear();
    watcher.m_activations.clear();
    // With a null window only the removal is sent. The quote becomes `\"` and the backslash `\\`,
    // giving `odd\"id\\x`.
    ASSERT_TRUE(StartupNotice::CompleteAndActivate(nullptr, R"(odd"id\x)"));
    ASSERT_TRUE(WaitFor([&] {
        watcher.Read();
        return !watcher.m_startupMessages.empty();
    }));
    EXPECT_EQ(watcher.m_startupMessages.front(), R"(remove: ID="odd\"id\\x")");
    EXPECT_TRUE(watcher.m_activations.empty());
}

TEST(StartupNotice, TheLaunchTimeIsTheNumberAfterTime)
{
    // With two markers the later number is taken (99). Non-digits after the marker, no digits at
    // all, no marker or an empty id each give 0.
    const std::pair<QByteArray, unsigned int> rows[] = {
        {"a-b_TIME123", 123}, {"a_TIME1_TIME99", 99}, {"no-time", 0}, {"a_TIMEx", 0}, {"_TIME", 0}, {"", 0},
    };
    for (const auto& [id, time] : rows) {
        EXPECT_EQ(StartupNotice::LaunchTime(id), time) << id.toStdString();
    }
}

} // namespace
