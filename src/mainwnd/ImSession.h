#pragma once

#include "ui/WindowHandle.h"

#include <QString>
#include <QTimer>

#include <functional>
#include <string>

namespace nim {
struct IMMessage;
struct KickoutRes;
struct LoginRes;
} // namespace nim

class ImSession;

// The record of WM_MAIN_IM_EVENT: an IM library callback handed over from the library's threads,
// to run on the UI thread in the order the library reported it.
struct ImEvent
{
    std::function<void(ImSession&)> run;
};

// The signed-in user's IM session as the main window lives it: the IM library started with the
// client's configuration, its callbacks handed over to the UI thread, the ticket of the completed
// sign-in, a kick-out, an automatic sign-in refused because the account signed in elsewhere, or a
// server notice for this session ending the client after the student has read why; a service that
// came back without the session asking for a sign-in over the page instead; and a lost connection
// that lasts told in the window and the tray. Lives on the UI thread.
class ImSession
{
public:
    // What the session asks of the window it belongs to.
    class Host
    {
    public:
        virtual ~Host() = default;
        // The student reads why (a modal tip), then the client ends.
        virtual void EndSession(const QString& why) = 0;
        // The service no longer knows the session: the student reads why, stays on the page signed
        // out, and is asked to sign in again over it.
        virtual void SessionLost(const QString& why) = 0;
        // Whether the client is on its way out already (then nothing more is said).
        [[nodiscard]] virtual bool Quitting() const = 0;
        // Shows (true) or takes away (false) the line that says the channel is lost.
        virtual void ShowChannelLost(bool lost) = 0;
        // The channel is back after an outage: the service answers again.
        virtual void ChannelBack() = 0;
    };

    // How long a lost channel goes unmentioned: a short outage is mended before anyone needs to know.
    static constexpr int kOutageNoticeMs = 5000;

    // Why the session signs out, as the library's logout takes it.
    enum class LogoutReason
    {
        ChangeUser = 1,
        Exit = 3,
    };

    explicit ImSession(Host& host, int outageNoticeMs = kOutageNoticeMs);

    // Starts the IM library from the application folder (its app key, the data folder name
    // "Examora", the IM server of the environment). False when it could not start; the client
    // then runs without the IM channel.
    static bool StartLibrary();

    // Hands the library's callbacks to window, whose WM_MAIN_IM_EVENT runs them on this session. A
    // handle, not the object: an event that comes after the window is gone finds nothing.
    void Listen(const WindowHandle& window);
    // done runs on the library's thread once the library has signed out.
    static void Logout(LogoutReason reason, std::function<void()> done);

    // The sign-on ticket of the completed sign-in: notices name the session they end by it.
    void SetTicket(const std::string& ticket) { m_ticket = ticket; }

    void OnRelogin(const nim::LoginRes& result);
    void OnKickout(const nim::KickoutRes& kickout);
    void OnDisconnect();
    void OnReceive(const nim::IMMessage& message);

private:
    // The end of a signed-in place the service no longer keeps, with why.
    void End(const QString& why);

    Host& m_host;
    std::string m_ticket;
    QTimer m_outageNotice;
    bool m_outageShown = false;
};
