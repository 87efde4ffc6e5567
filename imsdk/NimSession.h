#pragma once

#include "NimFrame.h"
#include "NimTimings.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

// The IM session's rules: signing in, keeping the link alive, signing in again by itself after a
// drop, logging out. Its state is one value of State, and every change of it happens in Handle,
// from one Event (a call of the client, a word from the link, a timer). It owns neither the link
// nor the timers: its Port opens, sends and aborts, starts and stops timers and tells the
// listeners, so that the same rules run on a WebSocket in the library and on a fake in a test.
class NimSession
{
public:
    enum class State
    {
        Idle,           // no link, nothing waits
        SigningIn,      // the caller's sign-in: the link opens, then the result is awaited
        Online,         // signed in; pinged
        WaitingToRetry, // dropped: the next automatic sign-in waits for its timer
        Retrying,       // an automatic sign-in on the link
        LoggingOut,     // the logout is sent, its answer awaited
        Kicked,         // signed in elsewhere; stays so until the next sign-in
    };

    enum class Timer
    {
        Handshake,    // the limit of a sign-in, from opening the link to its result
        Ping,         // the next ping
        Retry,        // the next automatic sign-in
        LogoutAnswer, // the limit of the wait for the logout's answer
    };

    // What the session drives, and how its events leave it. Calls come back on the session's
    // thread; Abort reports nothing (the session has already moved on).
    class Port
    {
    public:
        // Opens the link to the service, through proxy ("http://[user:password@]host:port", or ""
        // for none), after aborting any link still open; Connected or Dropped follows.
        virtual void Open(const QString& proxy) = 0;
        virtual void Send(const QByteArray& frame) = 0;
        virtual void Abort() = 0;
        virtual void Start(Timer timer, int ms) = 0;
        virtual void Stop(Timer timer) = 0;
        // A steady clock, and a random number in [0, 1).
        [[nodiscard]] virtual std::int64_t NowMs() = 0;
        [[nodiscard]] virtual double Random() = 0;
        // The events of the registered listeners.
        virtual void Disconnected() = 0;
        virtual void KickedOut(int clientType, int reasonCode) = 0;
        virtual void Relogin(int code) = 0;
        virtual void Received(NimFrame::Type type, const std::string& payload) = 0;

    protected:
        Port() = default;
        ~Port() = default;
        Port(const Port&) = default;
        Port& operator=(const Port&) = default;
    };

    // The caller's sign-in hears its steps (1 link, 2 sign-in sent) and then one result (step 3).
    using LoginReport = std::function<void(int code, int step)>;
    using LogoutDone = std::function<void()>;

    struct Credentials
    {
        QString appKey;
        QString account;
        QString token;
        QString proxy;
    };

    struct Event
    {
        enum class Kind
        {
            Login,     // the caller signs in (with the credentials and report given to Login)
            Logout,    // the caller logs out
            RetryNow,  // the network came back, or the client reached the service another way
            Connected, // the link opened
            Dropped,   // the link closed or failed
            Frame,     // the service said something
            Fired,     // a timer went off
        };
        Kind kind = Kind::RetryNow;
        NimFrame frame;          // Frame
        Timer timer{};           // Fired
        Credentials credentials; // Login
        LoginReport report;      // Login
        LogoutDone done;         // Logout

        static Event Of(Kind kind);
        static Event Frame(NimFrame frame);
        static Event Fired(Timer timer);
        static Event Login(Credentials credentials, LoginReport report);
        static Event Logout(LogoutDone done);
    };

    // Codes of the caller's sign-in result besides the service's own.
    static constexpr int kCancelled = 1000;
    static constexpr int kNoAnswer = 408;
    // The service's refusal, for a sign-in that a kick-out ended before its result.
    static constexpr int kKickedDuringLogin = 403;

    NimSession(const NimTimings& timings, Port& port);

    // Every change of state happens here.
    void Handle(Event event);

    [[nodiscard]] State CurrentState() const { return m_state; }

private:
    void Open(State next);
    void Close(State next, int loginCode = kCancelled);
    void ScheduleRetry();
    void OnFrame(const NimFrame& frame);
    void OnLoginResult(int code);
    void OnPing();
    void Report(int code, int step);
    void SettleLogout();
    void Send(const char* type);

    const NimTimings m_timings;
    Port& m_port;
    State m_state = State::Idle;
    Credentials m_credentials;
    LoginReport m_loginReport;
    LogoutDone m_logoutDone;
    // The channel's own wait for the next automatic sign-in (NimTimings::NextStep).
    int m_retryStep;
    // When the automatic sign-in started failing (Port::NowMs).
    std::int64_t m_goneSince = 0;
    int m_unansweredPings = 0;
};
