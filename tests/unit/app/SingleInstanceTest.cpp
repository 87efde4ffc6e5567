#include "app/SingleInstance.h"
#include "TestSupport.h"

#include "platform/InstanceLock.h"
#include "platform/XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <vector>

using TestSupport::ScopedEnv;
using TestSupport::TempFolder;
using Outcome = SingleInstance::Outcome;
using namespace std::chrono_literals;

namespace {

// A first instance on a private lock file and socket.
class SingleInstanceTest : public testing::Test
{
protected:
    [[nodiscard]] QString Lock() const { return m_folder.File("Examora.lock"); }
    [[nodiscard]] QString Socket() const { return m_folder.File("Examora.sock"); }

    // The first instance takes the lock and, when asked, shows a window that later starts raise.
    void StartFirst(bool withWindow)
    {
        ASSERT_EQ(m_first.Check(), Outcome::Start);
        if (withWindow) {
            ASSERT_TRUE(m_first.Listen([this](const SingleInstance::Activation& activation) {
                ++m_raised;
                m_activation = activation;
            }));
        }
    }

    // A later start runs its check on another thread while this thread's event loop serves the
    // first instance's socket, as two processes would.
    Outcome CheckFromAnotherStart(std::chrono::milliseconds patience = 1s)
    {
        auto result = std::async(std::launch::async, [this, patience] {
            return SingleInstance(Lock(), Socket(), patience).Check();
        });
        EXPECT_TRUE(TestSupport::WaitFor(
            [&] { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
        return result.get();
    }

    TempFolder m_folder;
    SingleInstance m_first{Lock(), Socket()};
    int m_raised = 0;
    SingleInstance::Activation m_activation;
};

TEST_F(SingleInstanceTest, ALaterStartBringsTheFirstForwardAndLeaves)
{
    StartFirst(true);
    EXPECT_EQ(CheckFromAnotherStart(), Outcome::Handed);
    EXPECT_EQ(m_raised, 1);
    EXPECT_EQ(CheckFromAnotherStart(), Outcome::Handed);
    EXPECT_EQ(m_raised, 2);
}

// A later start hands over its launcher's token (Wayland's first), so that the running client may
// take the focus; a token it cannot pass on safely is left behind, and the window still comes.
TEST_F(SingleInstanceTest, ALaterStartHandsOverItsLaunchersToken)
{
    using Kind = SingleInstance::Activation::Kind;
    struct Row
    {
        const char* name;
        std::optional<QString> xdg;
        std::optional<QString> startup;
        Kind kind;
        QByteArray token;
    };
    const QString longest(SingleInstance::kMaxToken, u'a');
    const Row rows[] = {
        {"no launcher", std::nullopt, std::nullopt, Kind::None, {}},
        {"Wayland", QStringLiteral("3f1c-9a_b"), std::nullopt, Kind::XdgActivation, "3f1c-9a_b"},
        {"X11", std::nullopt, QStringLiteral("launcher-42_TIME1234"), Kind::StartupId,
         "launcher-42_TIME1234"},
        {"both: Wayland's", QStringLiteral("w"), QStringLiteral("x"), Kind::XdgActivation, "w"},
        {"the longest", longest, std::nullopt, Kind::XdgActivation, longest.toLatin1()},
        {"too long", longest + u'a', std::nullopt, Kind::None, {}},
        {"a space", QStringLiteral("a b"), std::nullopt, Kind::None, {}},
        {"a line break", QStringLiteral("a\nraise"), std::nullopt, Kind::None, {}},
        {"not ASCII", QStringLiteral("t\u00e9"), std::nullopt, Kind::None, {}},
    };
    StartFirst(true);
    int raised = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ScopedEnv xdg("XDG_ACTIVATION_TOKEN", row.xdg);
        const ScopedEnv startup("DESKTOP_STARTUP_ID", row.startup);
        m_activation = {};
        EXPECT_EQ(CheckFromAnotherStart(), Outcome::Handed);
        EXPECT_EQ(m_raised, ++raised);
        EXPECT_EQ(m_activation.kind, row.kind);
        EXPECT_EQ(m_activation.token, row.token);
    }
}

TEST_F(SingleInstanceTest, ALaterStartThatGetsNoAnswerLeavesAndNeverListens)
{
    StartFirst(false);
    EXPECT_EQ(CheckFromAnotherStart(), Outcome::Blocked);
    // A start that did not take the lock never listens, so it cannot take the socket from the
    // first instance once that one listens.
    SingleInstance loser(Lock(), Socket(), 0ms);
    EXPECT_EQ(loser.Check(), Outcome::Blocked);
    EXPECT_FALSE(loser.Listen([](const SingleInstance::Activation&) {}));
    EXPECT_FALSE(QFileInfo::exists(Socket()));
}

TEST_F(SingleInstanceTest, AStartWaitsForTheFirstToEndAndThenTakesOver)
{
    auto first = std::make_unique<SingleInstance>(Lock(), Socket());
    ASSERT_EQ(first->Check(), Outcome::Start);
    std::atomic<bool> checking = false;
    auto later = std::async(std::launch::async, [this, &checking] {
        checking = true;
        return SingleInstance(Lock(), Socket(), 10s).Check();
    });
    ASSERT_TRUE(TestSupport::WaitFor([&] { return checking.load(); }));
    // It is still waiting while the first runs...
    ASSERT_EQ(later.wait_for(300ms), std::future_status::timeout) << "the later start did not wait";
    first.reset();
    // ...and takes over once it has gone.
    EXPECT_EQ(later.get(), Outcome::Start);
}

TEST_F(SingleInstanceTest, AStaleSocketOfACrashedInstanceIsReplaced)
{
    // What a crash leaves behind: the socket file with nobody listening on it.
    QFile stale(Socket());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    StartFirst(true);
    EXPECT_EQ(CheckFromAnotherStart(), Outcome::Handed);
    EXPECT_EQ(m_raised, 1);
}

TEST(SingleInstance, AnUnusableLockFileDoesNotStopTheStart)
{
    TempFolder folder;
    SingleInstance instance(folder.File("missing/Examora.lock"), folder.File("Examora.sock"));
    EXPECT_EQ(instance.Check(), Outcome::Start);
}

TEST(SingleInstance, LockAndSocketLiveInAFolderOfTheUsersOwn)
{
    TempFolder home;
    const ScopedEnv cache("XDG_CACHE_HOME", home.File("cache"));
    // A runtime folder that others may enter is not used; the cache's private folder is.
    ASSERT_TRUE(QDir().mkpath(home.File("runtime")));
    ASSERT_EQ(::chmod(home.File("runtime").toLocal8Bit().constData(), 0755), 0);
    {
        const ScopedEnv runtime("XDG_RUNTIME_DIR", home.File("runtime"));
        EXPECT_EQ(XdgPaths::PrivateRuntimeDir(), home.File("cache/Examora-run"));
        struct stat status
        {
        };
        ASSERT_EQ(::stat(home.File("cache/Examora-run").toLocal8Bit().constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777U, 0700U);
        EXPECT_EQ(InstanceLock::DefaultPath(), home.File("cache/Examora-run/Examora.lock"));
        EXPECT_EQ(SingleInstance::DefaultServerPath(), home.File("cache/Examora-run/Examora.sock"));
    }
    ASSERT_EQ(::chmod(home.File("runtime").toLocal8Bit().constData(), 0700), 0);
    const ScopedEnv runtime("XDG_RUNTIME_DIR", home.File("runtime"));
    EXPECT_EQ(XdgPaths::PrivateRuntimeDir(), home.File("runtime"));
    // A link where the private folder should be is never followed.
    const ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    ASSERT_TRUE(QDir().mkpath(home.File("elsewhere")));
    ASSERT_TRUE(QDir(home.File("cache/Examora-run")).removeRecursively());
    ASSERT_TRUE(QFile::link(home.File("elsewhere"), home.File("cache/Examora-run")));
    EXPECT_TRUE(XdgPaths::PrivateRuntimeDir().isEmpty());
}

TEST(SingleInstance, ALockFileThatIsALinkIsNotUsed)
{
    TempFolder folder;
    folder.Write("target", "keep");
    ASSERT_TRUE(QFile::link(folder.File("target"), folder.File("Examora.lock")));
    InstanceLock lock(folder.File("Examora.lock"));
    EXPECT_EQ(lock.TryAcquire(), InstanceLock::Result::Unavailable);
    EXPECT_EQ(folder.Read("target"), "keep");
}

TEST_F(SingleInstanceTest, RacingStartsLeaveExactlyOneFirstInstance)
{
    std::vector<std::future<Outcome>> starts;
    std::vector<std::unique_ptr<SingleInstance>> instances;
    for (int i = 0; i < 8; ++i) {
        instances.push_back(std::make_unique<SingleInstance>(Lock(), Socket(), 0ms));
    }
    for (auto& instance : instances) {
        starts.push_back(std::async(std::launch::async, [&instance] { return instance->Check(); }));
    }
    int first = 0;
    for (auto& start : starts) {
        first += start.get() == Outcome::Start ? 1 : 0;
    }
    EXPECT_EQ(first, 1);
    int listening = 0;
    for (auto& instance : instances) {
        listening += instance->Listen([](const SingleInstance::Activation&) {}) ? 1 : 0;
    }
    EXPECT_EQ(listening, 1);
}

// Runs body in a child process as the user "nobody" (root only); the child's exit code.
int AsAnotherUser(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(90);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A local socket at path, for another user's process to reach (the path is made before the fork:
// a child of a threaded process allocates nothing).
int Connect(const QByteArray& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(),
                std::min<std::size_t>(path.size(), sizeof address.sun_path - 1));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Anything but a request of the known forms raises nothing and gets no answer.
TEST_F(SingleInstanceTest, ARequestOfNoKnownFormRaisesNothing)
{
    StartFirst(true);
    const QByteArray socket = Socket().toLocal8Bit();
    const QByteArray requests[] = {
        "raise bogus token\n",
        "raise xdg-activation\n",
        "raise xdg-activation a b\n",
        "raise startup-id \n",
        "Raise\n",
        "raise " + QByteArray(SingleInstance::kMaxToken + 64, 'a') + "\n",
        QByteArray(1000, 'a'),
    };
    for (const QByteArray& request : requests) {
        SCOPED_TRACE(request.left(40).toStdString());
        auto answered = std::async(std::launch::async, [&socket, &request] {
            const int fd = Connect(socket);
            if (fd < 0) {
                return -1;
            }
            [[maybe_unused]] const ssize_t sent =
                ::send(fd, request.constData(), request.size(), MSG_NOSIGNAL);
            char answer[8] = {};
            const ssize_t got = ::read(fd, answer, sizeof answer);
            ::close(fd);
            return static_cast<int>(got);
        });
        ASSERT_TRUE(TestSupport::WaitFor(
            [&] { return answered.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
        EXPECT_EQ(answered.get(), 0) << "an answer came";
    }
    EXPECT_EQ(m_raised, 0);
}

TEST_F(SingleInstanceTest, AnotherUsersProcessCanNeitherRaiseNorStandInForTheFirst)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as a second user";
    }
    // Open doors on purpose, so that only the peer check stands in the way.
    ASSERT_EQ(::chmod(m_folder.Path().toLocal8Bit().constData(), 0777), 0);
    StartFirst(true);
    ASSERT_EQ(::chmod(Socket().toLocal8Bit().constData(), 0777), 0);
    const QByteArray socket = Socket().toLocal8Bit();
    auto other = std::async(std::launch::async, [&socket] {
        return AsAnotherUser([&socket] {
            const int fd = Connect(socket);
            if (fd < 0) {
                return 91;
            }
            // The first instance may have hung up already: that is no signal to die of.
            [[maybe_unused]] const ssize_t sent = ::send(fd, "raise\n", 6, MSG_NOSIGNAL);
            char answer[8] = {};
            // The first instance hangs up without an answer.
            return ::read(fd, answer, sizeof answer) <= 0 ? 0 : 92;
        });
    });
    ASSERT_TRUE(TestSupport::WaitFor(
        [&] { return other.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(other.get(), 0);
    EXPECT_EQ(m_raised, 0);
}

TEST_F(SingleInstanceTest, ALaterStartDoesNotTalkToAnotherUsersListener)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as a second user";
    }
    InstanceLock held(Lock());
    ASSERT_EQ(held.TryAcquire(), InstanceLock::Result::Acquired);
    ASSERT_EQ(::chmod(m_folder.Path().toLocal8Bit().constData(), 0777), 0);
    // Another user listens where our socket would be and says "ok" to everyone.
    const pid_t squatter = ::fork();
    if (squatter == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(90);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray local = Socket().toLocal8Bit();
        std::memcpy(address.sun_path, local.constData(), local.size());
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 8) != 0) {
            ::_exit(91);
        }
        ::chmod(local.constData(), 0777);
        for (;;) {
            const int peer = ::accept(fd, nullptr, nullptr);
            [[maybe_unused]] const ssize_t sent = ::write(peer, "ok\n", 3);
            ::close(peer);
        }
    }
    ASSERT_TRUE(TestSupport::WaitFor([&] { return QFileInfo::exists(Socket()); }));
    EXPECT_EQ(CheckFromAnotherStart(0ms), Outcome::Blocked);
    ::kill(squatter, SIGKILL);
    ::waitpid(squatter, nullptr, 0);
}

} // namespace
