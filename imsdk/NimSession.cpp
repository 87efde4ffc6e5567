#include "NimSession.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace {

QByteArray Compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

NimSession::Event NimSession::Event::Of(Kind kind)
{
    Event event;
    event.kind = kind;
    return event;
}

NimSession::Event NimSession::Event::Frame(NimFrame frame)
{
    Event event = Of(Kind::Frame);
    event.frame = std::move(frame);
    return event;
}

NimSession::Event NimSession::Event::Fired(Timer timer)
{
    Event event = Of(Kind::Fired);
    event.timer = timer;
    return event;
}

NimSession::Event NimSession::Event::Login(Credentials credentials, LoginReport report)
{
    Event event = Of(Kind::Login);
    event.credentials = std::move(credentials);
    event.report = std::move(report);
    return event;
}

NimSession::Event NimSession::Event::Logout(LogoutDone done)
{
    Event event = Of(Kind::Logout);
    event.done = std::move(done);
    return event;
}

NimSession::NimSession(const NimTimings& timings, Port& port)
    : m_timings(timings)
    , m_port(port)
    , m_retryStep(timings.firstRetryMs)
{
}

void NimSession::Handle(Event event)
{
    switch (event.kind) {
    case Event::Kind::Login:
        // A sign-in still waiting for its result gets one, so that its caller is never left
        // waiting; a logout still waiting for the service ends here: the new link replaces the old.
        if (m_state == State::SigningIn) {
            Report(kCancelled, 3);
        }
        m_port.Stop(Timer::LogoutAnswer);
        SettleLogout();
        m_credentials = std::move(event.credentials);
        m_loginReport = std::move(event.report);
        m_retryStep = m_timings.firstRetryMs;
        Open(State::SigningIn);
        break;
    case Event::Kind::Logout:
        if (m_state != State::Online) {
            // Nothing to tell the service: whatever waited ends (a sign-in with kCancelled).
            Close(State::Idle);
            if (event.done) {
                event.done();
            }
            break;
        }
        m_state = State::LoggingOut;
        m_port.Stop(Timer::Ping);
        m_logoutDone = std::move(event.done);
        Send("logout");
        m_port.Start(Timer::LogoutAnswer, m_timings.logoutAnswerMs);
        break;
    case Event::Kind::RetryNow:
        // A sign-in that waits for its next try tries now, and the waits start short again.
        if (m_state == State::WaitingToRetry) {
            m_port.Stop(Timer::Retry);
            m_retryStep = m_timings.firstRetryMs;
            Open(State::Retrying);
        }
        break;
    case Event::Kind::Connected:
        if (m_state == State::SigningIn || m_state == State::Retrying) {
            m_port.Send(Compact({{"type", "login"},
                                 {"app_key", m_credentials.appKey},
                                 {"account", m_credentials.account},
                                 {"token", m_credentials.token}}));
            if (m_state == State::SigningIn) {
                Report(200, 2);
            }
        }
        break;
    case Event::Kind::Dropped:
        switch (m_state) {
        case State::LoggingOut:
            Close(State::Idle);
            break;
        case State::Online:
            Close(State::WaitingToRetry);
            m_port.Disconnected();
            m_goneSince = m_port.NowMs();
            ScheduleRetry();
            break;
        case State::SigningIn:
            Close(State::Idle, kNoAnswer);
            break;
        case State::Retrying:
            ScheduleRetry();
            break;
        case State::Idle:
        case State::WaitingToRetry:
        case State::Kicked:
            break;
        }
        break;
    case Event::Kind::Frame:
        OnFrame(event.frame);
        break;
    case Event::Kind::Fired:
        switch (event.timer) {
        case Timer::Handshake:
            // A service that accepts the link but never answers the sign-in, or a connection that
            // never completes.
            if (m_state == State::SigningIn) {
                Close(State::Idle, kNoAnswer);
            } else if (m_state == State::Retrying) {
                m_port.Abort();
                ScheduleRetry();
            }
            break;
        case Timer::Ping:
            if (m_state == State::Online) {
                OnPing();
            }
            break;
        case Timer::Retry:
            if (m_state == State::WaitingToRetry) {
                Open(State::Retrying);
            }
            break;
        case Timer::LogoutAnswer:
            if (m_state == State::LoggingOut) {
                Close(State::Idle);
            }
            break;
        }
        break;
    }
}

void NimSession::OnFrame(const NimFrame& frame)
{
    // Whatever the service says shows that the link is alive.
    m_unansweredPings = 0;
    switch (frame.type) {
    case NimFrame::Type::LoginResult:
        OnLoginResult(frame.code);
        break;
    case NimFrame::Type::Message:
    case NimFrame::Type::Messages:
        m_port.Received(frame.type, frame.payload);
        break;
    case NimFrame::Type::Kickout:
        // A sign-in still waiting for its result is refused by the kick-out.
        Close(State::Kicked, kKickedDuringLogin);
        m_port.KickedOut(frame.clientType, frame.reasonCode);
        break;
    case NimFrame::Type::LogoutResult:
        if (m_state == State::LoggingOut) {
            Close(State::Idle);
        }
        break;
    case NimFrame::Type::Pong:
    case NimFrame::Type::Unknown:
        break;
    }
}

void NimSession::OnLoginResult(int code)
{
    // Only a sign-in waiting on the link has a result to hear; any other is a repeat or a stray.
    if (m_state != State::SigningIn && m_state != State::Retrying) {
        return;
    }
    const bool relogin = m_state == State::Retrying;
    m_port.Stop(Timer::Handshake);
    if (code == 200) {
        m_state = State::Online;
        m_retryStep = m_timings.firstRetryMs;
        m_unansweredPings = 0;
        m_port.Start(Timer::Ping, m_timings.pingIntervalMs);
        if (relogin) {
            m_port.Relogin(200);
        } else {
            Report(200, 3);
        }
        return;
    }
    Close(State::Idle, code);
    if (relogin) {
        m_port.Relogin(code);
    }
}

void NimSession::OnPing()
{
    // Pings unanswered in a row: the link is dead even if nobody closed it (a half-open link, a
    // frozen service).
    if (m_unansweredPings >= m_timings.silentPings) {
        m_port.Abort();
        Handle(Event::Of(Event::Kind::Dropped));
        return;
    }
    ++m_unansweredPings;
    Send("ping");
    m_port.Start(Timer::Ping, m_timings.pingIntervalMs);
}

void NimSession::Open(State next)
{
    m_port.Stop(Timer::Ping);
    m_port.Stop(Timer::Retry);
    m_state = next;
    if (next == State::SigningIn) {
        Report(200, 1);
    }
    m_port.Start(Timer::Handshake, m_timings.handshakeMs);
    m_port.Open(m_credentials.proxy);
}

// Ends the link. Whatever still waits for an end gets one: the caller's sign-in its result
// (loginCode), a logout its end.
void NimSession::Close(State next, int loginCode)
{
    m_port.Stop(Timer::Retry);
    const bool signingIn = m_state == State::SigningIn;
    m_state = next;
    m_port.Stop(Timer::Ping);
    m_port.Stop(Timer::Handshake);
    m_port.Stop(Timer::LogoutAnswer);
    m_port.Abort();
    if (signingIn) {
        Report(loginCode, 3);
    }
    SettleLogout();
}

// The next automatic sign-in after the channel's wait, stretched while the service stays gone.
void NimSession::ScheduleRetry()
{
    m_state = State::WaitingToRetry;
    m_port.Stop(Timer::Handshake);
    const double draw = m_port.Random();
    const double spread = m_port.Random();
    m_port.Start(Timer::Retry,
                 m_timings.RetryWaitMs(m_retryStep, m_port.NowMs() - m_goneSince, draw, spread));
    m_retryStep = m_timings.NextStep(m_retryStep);
}

// The caller's sign-in hears its steps and then one result; after the result it is forgotten, so
// that nothing the service sends later (a repeated or late result) can reach it.
void NimSession::Report(int code, int step)
{
    const LoginReport report = step >= 3 ? std::exchange(m_loginReport, nullptr) : m_loginReport;
    if (report) {
        report(code, step);
    }
}

void NimSession::SettleLogout()
{
    if (const LogoutDone done = std::exchange(m_logoutDone, nullptr)) {
        done();
    }
}

void NimSession::Send(const char* type)
{
    m_port.Send(Compact({{"type", type}}));
}
