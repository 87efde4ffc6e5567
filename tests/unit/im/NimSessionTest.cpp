#include "NimSession.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

// The IM session's rules against a fake link and fake timers: each timer is fired by hand and
// moves a virtual clock by its wait, so minutes of outage take no time and nothing sleeps.
namespace {

using namespace std::chrono_literals;
using State = NimSession::State;
using Timer = NimSession::Timer;
using Event = NimSession::Event;
using Kind = NimSession::Event::Kind;

class FakePort final : public NimSession::Port
{
public:
    void Open(const QString& proxy) override { opened.push_back(proxy); }
    void Send(const QByteArray& frame) override { sent.push_back(QJsonDocument::fromJson(frame).object()); }
    void Abort() override { ++aborts; }
    void Start(Timer timer, int ms) override { timers[timer] = ms; }
    void Stop(Timer timer) override { timers.erase(timer); }
    std::int64_t NowMs() override { return now; }
    double Random() override { return random; }
    void Disconnected() override { events.emplace_back("disconnected"); }
    void KickedOut(int clientType, int reasonCode) override
    {
        events.push_back("kicked " + std::to_string(clientType) + " " + std::to_string(reasonCode));
    }
    void Relogin(int code) override { events.push_back("relogin " + std::to_string(code)); }
    void Received(NimFrame::Type type, const std::string& payload) override
    {
        events.push_back((type == NimFrame::Type::Messages ? "batch " : "message ") + payload);
    }

    // Sent frames of a type.
    [[nodiscard]] int SentOf(const char* type) const
    {
        return static_cast<int>(std::count_if(
            sent.begin(), sent.end(), [type](const QJsonObject& frame) { return frame["type"] == type; }));
    }

    std::vector<QString> opened;
    std::vector<QJsonObject> sent;
    int aborts = 0;
    std::map<Timer, int> timers;
    std::int64_t now = 0;
    double random = 0;
    std::vector<std::string> events;
};

class NimSessionTest : public ::testing::Test
{
public:
    NimSessionTest()
    {
        m_timings.pingIntervalMs = 100;
        m_timings.handshakeMs = 1000;
        m_timings.firstRetryMs = 1000;
        m_timings.maxRetryMs = 5000;
    }

    NimSession& Session()
    {
        if (!m_session) {
            m_session = std::make_unique<NimSession>(m_timings, m_port);
        }
        return *m_session;
    }

    // Every event goes through here, and after each the timers that run are those of the state:
    // a state never leaves a stray timer behind, nor lacks the one that ends it.
    void Do(Event event)
    {
        Session().Handle(std::move(event));
        ExpectTimersOfState();
    }

    void ExpectTimersOfState()
    {
        std::vector<Timer> expected;
        switch (Session().CurrentState()) {
        case State::SigningIn:
        case State::Retrying:
            expected = {Timer::Handshake};
            break;
        case State::Online:
            expected = {Timer::Ping};
            break;
        case State::WaitingToRetry:
            expected = {Timer::Retry};
            break;
        case State::LoggingOut:
            expected = {Timer::LogoutAnswer};
            break;
        case State::Idle:
        case State::Kicked:
            break;
        }
        std::vector<Timer> running;
        for (const auto& [timer, ms] : m_port.timers) {
            running.push_back(timer);
        }
        EXPECT_EQ(running, expected) << "in state " << static_cast<int>(Session().CurrentState());
    }

    void Login(const QString& proxy = QString())
    {
        Do(Event::Login({"key", "student", "token-1", proxy},
                        [this](int code, int step) { m_steps.emplace_back(code, step); }));
    }

    void Result(int code)
    {
        NimFrame frame;
        frame.type = NimFrame::Type::LoginResult;
        frame.code = code;
        Do(Event::Frame(frame));
    }

    void Frame(NimFrame::Type type)
    {
        NimFrame frame;
        frame.type = type;
        Do(Event::Frame(frame));
    }

    // Fires a running timer, the virtual clock moving by its wait; returns the wait.
    int Fire(Timer timer)
    {
        const auto running = m_port.timers.find(timer);
        EXPECT_NE(running, m_port.timers.end()) << "timer " << static_cast<int>(timer) << " does not run";
        if (running == m_port.timers.end()) {
            return 0;
        }
        const int ms = running->second;
        m_port.timers.erase(running);
        m_port.now += ms;
        Do(Event::Fired(timer));
        return ms;
    }

    void GoOnline()
    {
        Login();
        Do(Event::Of(Kind::Connected));
        Result(200);
        ASSERT_EQ(Session().CurrentState(), State::Online);
    }

protected:
    NimTimings m_timings;
    FakePort m_port;
    std::unique_ptr<NimSession> m_session;
    std::vector<std::pair<int, int>> m_steps;
};

TEST_F(NimSessionTest, ACallersSignInHearsItsStepsThenOneResult)
{
    Login("http://proxy.school:3128");
    EXPECT_EQ(m_port.opened, std::vector<QString>{"http://proxy.school:3128"});
    Do(Event::Of(Kind::Connected));
    ASSERT_EQ(m_port.sent.size(), 1U);
    EXPECT_EQ(
        m_port.sent[0],
        (QJsonObject{{"type", "login"}, {"app_key", "key"}, {"account", "student"}, {"token", "token-1"}}));
    Result(200);
    Result(200);
    Result(302);
    EXPECT_EQ(m_steps, (std::vector<std::pair<int, int>>{{200, 1}, {200, 2}, {200, 3}}));
    EXPECT_EQ(Session().CurrentState(), State::Online);
    EXPECT_EQ(m_port.timers.at(Timer::Ping), 100);
    EXPECT_TRUE(m_port.events.empty());

    Frame(NimFrame::Type::Message);
    EXPECT_EQ(m_port.events, std::vector<std::string>{"message "});
}

// Whatever ends the caller's sign-in before its result, the caller hears exactly one result.
TEST_F(NimSessionTest, ACallersSignInThatEndsEarlyGetsOneResult)
{
    struct Case
    {
        const char* name;
        std::function<void(NimSessionTest&)> end;
        int code;
        State state;
    };
    const std::vector<Case> cases = {
        {"no answer in time", [](NimSessionTest& t) { t.Fire(Timer::Handshake); }, 408, State::Idle},
        {"the link drops", [](NimSessionTest& t) { t.Do(Event::Of(Kind::Dropped)); }, 408, State::Idle},
        {"a refusal", [](NimSessionTest& t) { t.Result(302); }, 302, State::Idle},
        {"a kick-out", [](NimSessionTest& t) { t.Frame(NimFrame::Type::Kickout); }, 403, State::Kicked},
        {"a logout", [](NimSessionTest& t) { t.Do(Event::Logout(nullptr)); }, 1000, State::Idle},
        {"another sign-in", [](NimSessionTest& t) { t.Do(Event::Login({}, nullptr)); }, 1000, State::Online},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_session.reset();
        m_port = FakePort();
        m_steps.clear();
        Login();
        Do(Event::Of(Kind::Connected));
        c.end(*this);
        Result(200);
        EXPECT_EQ(m_steps, (std::vector<std::pair<int, int>>{{200, 1}, {200, 2}, {c.code, 3}}));
        EXPECT_EQ(Session().CurrentState(), c.state);
        EXPECT_EQ(m_port.timers.count(Timer::Retry), 0U) << "a caller's sign-in is never retried by itself";
    }
}

TEST_F(NimSessionTest, ADroppedLinkSignsInAgainAfterWaitsThatGrowWithJitter)
{
    GoOnline();
    m_port.events.clear();
    m_port.random = 0; // the shortest draw: half of each step
    Do(Event::Of(Kind::Dropped));
    EXPECT_EQ(m_port.events, std::vector<std::string>{"disconnected"});
    std::vector<int> waits;
    for (int round = 0; round < 5; ++round) {
        waits.push_back(Fire(Timer::Retry));
        EXPECT_EQ(Session().CurrentState(), State::Retrying);
        Do(Event::Of(Kind::Connected));
        Do(Event::Of(Kind::Dropped));
    }
    EXPECT_EQ(waits, (std::vector<int>{500, 1000, 2000, 2500, 2500}));
    EXPECT_EQ(m_port.opened.size(), 6U);
    EXPECT_EQ(m_port.SentOf("login"), 6);

    // The longest draw: all of the step.
    m_port.random = 0.999;
    EXPECT_EQ(Fire(Timer::Retry), 2500);
    Do(Event::Of(Kind::Connected));
    Result(200);
    EXPECT_EQ(m_port.events, (std::vector<std::string>{"disconnected", "relogin 200"}));
    EXPECT_EQ(m_steps.size(), 3U) << "the caller's sign-in heard nothing of the automatic ones";
    EXPECT_EQ(Session().CurrentState(), State::Online);

    // Back online, the next drop starts short again.
    m_port.random = 0;
    Do(Event::Of(Kind::Dropped));
    EXPECT_EQ(m_port.timers.at(Timer::Retry), 500);
}

TEST_F(NimSessionTest, SilentPingsEndTheLinkAndAnyWordKeepsItAlive)
{
    GoOnline();
    for (int ping = 0; ping < 3; ++ping) {
        Fire(Timer::Ping);
    }
    Frame(NimFrame::Type::Pong);
    for (int ping = 0; ping < 4; ++ping) {
        Fire(Timer::Ping);
    }
    EXPECT_EQ(m_port.SentOf("ping"), 7);
    EXPECT_EQ(Session().CurrentState(), State::Online);
    EXPECT_TRUE(m_port.events.empty());

    const int aborts = m_port.aborts;
    Fire(Timer::Ping);
    EXPECT_EQ(m_port.SentOf("ping"), 7);
    EXPECT_GT(m_port.aborts, aborts);
    EXPECT_EQ(m_port.events, std::vector<std::string>{"disconnected"});
    EXPECT_EQ(Session().CurrentState(), State::WaitingToRetry);
}

TEST_F(NimSessionTest, RetryNowGoesAtOnceOnlyWhileWaitingAndStartsTheWaitsShortAgain)
{
    GoOnline();
    Do(Event::Of(Kind::RetryNow));
    EXPECT_EQ(m_port.opened.size(), 1U) << "online: nothing to retry";
    Do(Event::Of(Kind::Dropped));
    Fire(Timer::Retry);
    Do(Event::Of(Kind::RetryNow));
    EXPECT_EQ(m_port.opened.size(), 2U) << "a sign-in on the link is not cut short";
    Fire(Timer::Handshake);
    Fire(Timer::Retry);
    Fire(Timer::Handshake);
    EXPECT_EQ(m_port.timers.at(Timer::Retry), 2000) << "the step has grown";

    Do(Event::Of(Kind::RetryNow));
    EXPECT_EQ(Session().CurrentState(), State::Retrying);
    EXPECT_EQ(m_port.opened.size(), 4U);
    Fire(Timer::Handshake);
    EXPECT_EQ(m_port.timers.at(Timer::Retry), 500);
}

// A class that lost the service: after a few minutes of failed tries each client waits 30-40 s,
// and a try cut short by the network's return does not restart the outage's clock.
TEST_F(NimSessionTest, AnOutageThatLastsBacksOffToTheLongWait)
{
    GoOnline();
    m_port.random = 0.5;
    const std::int64_t droppedAt = m_port.now;
    Do(Event::Of(Kind::Dropped));
    std::vector<std::pair<std::int64_t, int>> waits; // (gone for, wait)
    while (m_port.now - droppedAt < 180000) {
        waits.emplace_back(m_port.now - droppedAt, m_port.timers.at(Timer::Retry));
        Fire(Timer::Retry);
        if (waits.size() == 20) {
            Do(Event::Of(Kind::Dropped));
            Do(Event::Of(Kind::RetryNow));
        }
        Fire(Timer::Handshake);
    }
    for (const auto& [gone, wait] : waits) {
        if (gone < 30000) {
            EXPECT_LE(wait, m_timings.maxRetryMs) << gone;
        } else if (gone >= 120000) {
            EXPECT_GE(wait, 30000) << gone;
            EXPECT_LE(wait, 40000) << gone;
        }
    }
    EXPECT_GE(waits.back().second, 30000);
    EXPECT_EQ(m_port.events, std::vector<std::string>{"disconnected"});
}

TEST_F(NimSessionTest, ARefusedAutomaticSignInEndsTheRetries)
{
    GoOnline();
    Do(Event::Of(Kind::Dropped));
    Fire(Timer::Retry);
    Do(Event::Of(Kind::Connected));
    Result(417);
    EXPECT_EQ(m_port.events, (std::vector<std::string>{"disconnected", "relogin 417"}));
    EXPECT_EQ(Session().CurrentState(), State::Idle);
    Do(Event::Of(Kind::RetryNow));
    Do(Event::Of(Kind::Dropped));
    EXPECT_EQ(m_port.opened.size(), 2U);
}

TEST_F(NimSessionTest, ALogoutWaitsForTheServiceButNotForEver)
{
    struct Case
    {
        const char* name;
        std::function<void(NimSessionTest&)> before; // brings the session where the logout comes
        std::function<void(NimSessionTest&)> after;  // what ends the wait, if one is needed
        int logoutFrames;
    };
    const std::vector<Case> cases = {
        {"answered", nullptr, [](NimSessionTest& t) { t.Frame(NimFrame::Type::LogoutResult); }, 1},
        {"no answer", nullptr, [](NimSessionTest& t) { t.Fire(Timer::LogoutAnswer); }, 1},
        {"link drops", nullptr, [](NimSessionTest& t) { t.Do(Event::Of(Kind::Dropped)); }, 1},
        {"while waiting to retry", [](NimSessionTest& t) { t.Do(Event::Of(Kind::Dropped)); }, nullptr, 0},
        {"while signing in again",
         [](NimSessionTest& t) {
             t.Do(Event::Of(Kind::Dropped));
             t.Fire(Timer::Retry);
         },
         nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_session.reset();
        m_port = FakePort();
        GoOnline();
        if (c.before) {
            c.before(*this);
        }
        int done = 0;
        Do(Event::Logout([&done] { ++done; }));
        if (c.after) {
            EXPECT_EQ(done, 0);
            EXPECT_EQ(Session().CurrentState(), State::LoggingOut);
            c.after(*this);
        }
        EXPECT_EQ(done, 1);
        EXPECT_EQ(m_port.SentOf("logout"), c.logoutFrames);
        EXPECT_EQ(Session().CurrentState(), State::Idle);
    }
}

// A sign-in while an automatic one waits for its timer replaces it: the old timer does not later
// cut the new link short.
TEST_F(NimSessionTest, ASignInReplacesAWaitingRetry)
{
    GoOnline();
    Do(Event::Of(Kind::Dropped));
    m_steps.clear();
    Login();
    EXPECT_EQ(m_port.timers.count(Timer::Retry), 0U);
    Do(Event::Of(Kind::Connected));
    Result(200);
    EXPECT_EQ(m_steps, (std::vector<std::pair<int, int>>{{200, 1}, {200, 2}, {200, 3}}));
    EXPECT_EQ(m_port.events, std::vector<std::string>{"disconnected"});
}

// A class through an outage: each client's IM channel (the session's own waits) and its error page
// (5 s, backed off by the same RetryPolicy) each try after their waits. In the third minute no
// client connects more than 6 times; in the first half minute as often as before.
TEST(NimTimings, AClientConnectsAtMostSixTimesInTheThirdMinuteOfAnOutage)
{
    using Ms = RetryPolicy::Ms;
    const NimTimings timings;
    const RetryPolicy page;
    std::mt19937 random(20261217);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int client = 0; client < 200; ++client) {
        int firstHalfMinute = 0;
        int thirdMinute = 0;
        const auto count = [&](Ms at) {
            firstHalfMinute += at < 30s ? 1 : 0;
            thirdMinute += at >= 120s && at < 180s ? 1 : 0;
        };
        int step = timings.firstRetryMs;
        for (Ms im = 0ms; im < 180s;) {
            const double draw = unit(random);
            im += Ms(timings.RetryWaitMs(step, im.count(), draw, unit(random)));
            step = timings.NextStep(step);
            count(im);
        }
        for (Ms at = 0ms; at < 180s;) {
            at += page.Wait(5s, at, unit(random));
            count(at);
        }
        EXPECT_LE(thirdMinute, 6) << "client " << client;
        EXPECT_GE(firstHalfMinute, 10) << "client " << client;
    }
}

} // namespace
