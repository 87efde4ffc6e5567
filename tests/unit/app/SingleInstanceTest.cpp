#include "app/SingleInstance.h"
#include "TestSupport.h"

#include "platform/InstanceLock.h"
#include "platform/XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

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
            ASSERT_TRUE(m_first.Listen([this] { ++m_raised; }));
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
};

TEST_F(SingleInstanceTest, ALaterStartBringsTheFirstForwardAndLeaves)
{
    StartFirst(true);
    EXPECT_EQ(CheckFromAnotherStart(), Outcome::Handed);
    EXPECT_EQ(m_raised, 1);
    EXPECT_EQ(CheckFromAnotherStart(), Outcome::Handed);
    EXPECT_EQ(m_raised, 2);
}

TEST_F(SingleInstanceTest, ALaterStartThatGetsNoAnswerLeavesAndNeverListens)
{
    StartFirst(false);
    EXPECT_EQ(CheckFromAnotherStart(), Outcome::Blocked);
    // A start that did not take the lock never listens, so it cannot take the socket from the
    // first instance once that one listens.
    SingleInstance loser(Lock(), Socket(), 0ms);
    EXPECT_EQ(loser.Check(), Outcome::Blocked);
    EXPECT_FALSE(loser.Listen([] {}));
    EXPECT_FALSE(QFileInfo::exists(Socket()));
}

TEST_F(SingleInstanceTest, AStartWaitsForTheFirstToEndAndThenTakesOver)
{
    auto first = std::make_unique<SingleInstance>(Lock(), Socket());
    ASSERT_EQ(first->Check(), Outcome::Start);
    auto later =
        std::async(std::launch::async, [this] { return SingleInstance(Lock(), Socket(), 10s).Check(); });
    std::this_thread::sleep_for(300ms);
    first.reset();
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

} // namespace
