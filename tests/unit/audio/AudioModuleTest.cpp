#include "audio/AudioModule.h"
#include "CapturingSink.h"
#include "TestSupport.h"
#include "diag/Log.h"
#include "platform/AppFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

// The client's side of the audio module: the player loads from the application folder on first
// use, takes the choices made before it, and writes to the client's own log. One process, one
// module: once loaded it stays, so the cases without it come first.
namespace {

using TestSupport::TempFolder;
using TestSupport::WaitFor;
using namespace std::chrono_literals;

class AudioModuleTest : public ::testing::Test
{
protected:
    void SetUp() override { Log::Install(m_log, 6); }
    void TearDown() override
    {
        // As the client does before it leaves: no load of this case's goes on into the next.
        AudioModule::Shutdown();
        AppFolder::Override({});
    }

    [[nodiscard]] bool Logged(const std::string& function, const std::string& start)
    {
        for (const auto& entry : m_log->Entries()) {
            if (entry.function == function && entry.message.starts_with(start)) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<CapturingSink> m_log = std::make_shared<CapturingSink>();
};

TEST_F(AudioModuleTest, WithoutAUsableModuleThereIsNoPlayerAndTheReasonIsLogged)
{
    if (AudioModule::LoadedPlayer() != nullptr) {
        GTEST_SKIP() << "an earlier case of this process loaded the module";
    }
    struct Case
    {
        const char* what;
        QByteArray content; // empty: no file at all
    };
    for (const Case& test : {Case{"missing", {}}, Case{"not a library", "\x7f"
                                                                        "ELF garbage, not a module"}}) {
        SCOPED_TRACE(test.what);
        const TempFolder folder;
        if (!test.content.isEmpty()) {
            folder.Write(AudioModule::kFileName, test.content);
        }
        AppFolder::Override(folder.Path());
        EXPECT_EQ(AudioModule::Player(), nullptr);
        EXPECT_EQ(AudioModule::LoadedPlayer(), nullptr);
        AudioModule::Stop(); // nothing to stop, and nothing is loaded for it
        EXPECT_TRUE(Logged("AudioModule::{anonymous}::Load", "the audio module does not load:["));
        // A page's request waits for the module, and goes with it.
        AudioModule::PlayAsync("/nowhere/listening.mp3");
        EXPECT_TRUE(WaitFor([] { return !AudioModule::IsOpening(); }));
        EXPECT_FALSE(AudioModule::IsPlaying());
        EXPECT_EQ(AudioModule::LoadedPlayer(), nullptr);
    }
}

TEST_F(AudioModuleTest, APageRequestLoadsTheModuleAsideAndGoesToThePlayerOnceItIsThere)
{
    if (AudioModule::LoadedPlayer() != nullptr) {
        GTEST_SKIP() << "an earlier case of this process loaded the module";
    }
    AudioModule::SetVolume(35);
    AppFolder::Override(QStringLiteral(EXAMORA_APP_DIR "/"));
    const std::string first = "/nowhere/first.mp3";
    const std::string newest = "/nowhere/newest.mp3";
    AudioModule::PlayAsync(first);
    AudioModule::PlayAsync(newest);
    // Waiting for the module counts as opening, so that the page keeps asking.
    ASSERT_TRUE(WaitFor([] { return !AudioModule::IsOpening(); }, 30s));
    IAudioPlayer* player = AudioModule::LoadedPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->Volume(), 35);
    EXPECT_TRUE(Logged("CAudioPlayer::PlayAudio", "Open Failed. audioPath:[" + newest + "]"));
    EXPECT_FALSE(AudioModule::IsPlaying());
    // Once loaded, a request goes straight to the player.
    AudioModule::PlayAsync(first);
    ASSERT_TRUE(WaitFor([] { return !AudioModule::IsOpening(); }, 30s));
    EXPECT_TRUE(Logged("CAudioPlayer::PlayAudio", "Open Failed. audioPath:[" + first + "]"));
    AudioModule::SetVolume(100);
}

TEST_F(AudioModuleTest, LeavingWaitsForALoadStillRunning)
{
    if (AudioModule::LoadedPlayer() != nullptr) {
        GTEST_SKIP() << "an earlier case of this process loaded the module";
    }
    AppFolder::Override(QStringLiteral(EXAMORA_APP_DIR "/"));
    AudioModule::PlayAsync("/nowhere/listening.mp3");
    AudioModule::Shutdown();
    // The load has ended by then: nothing of it goes on while the process takes itself down.
    EXPECT_NE(AudioModule::LoadedPlayer(), nullptr);
    EXPECT_TRUE(WaitFor([] { return !AudioModule::IsOpening(); }));
    EXPECT_FALSE(AudioModule::IsPlaying());
}

TEST_F(AudioModuleTest, LoadsOnceWithTheChoicesMadeBeforeAndLogsToTheClientsLog)
{
    AudioModule::SetVolume(35);
    AudioModule::SetOutputDevice("the headphones");
    AppFolder::Override(QStringLiteral(EXAMORA_APP_DIR "/"));
    IAudioPlayer* player = AudioModule::Player();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(AudioModule::Player(), player);
    EXPECT_EQ(AudioModule::LoadedPlayer(), player);
    if (Logged("AudioModule::Player", "audio module loaded in ")) {
        // This case loaded it: the choices made before reached the player.
        EXPECT_EQ(player->Volume(), 35);
        EXPECT_EQ(player->OutputDevice(), "the headphones");
    }
    // Later choices go straight to it.
    AudioModule::SetVolume(150);
    AudioModule::SetOutputDevice("");
    EXPECT_EQ(player->Volume(), 100);
    EXPECT_EQ(player->OutputDevice(), "");

    // The module's lines reach this log at its level, under the player's own names.
    EXPECT_FALSE(player->PlayAudio("", false));
    EXPECT_TRUE(Logged("CAudioPlayer::PlayAudio", "audioPath is Empty."));
    Log::Install(m_log, 1);
    EXPECT_FALSE(player->PlayAudio("", false));
    std::size_t lines = 0;
    for (const auto& entry : m_log->Entries()) {
        lines += entry.message == "audioPath is Empty." ? 1 : 0;
    }
    EXPECT_EQ(lines, 1U) << "an ERROR line passed a FATAL-only log";
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_FALSE(player->IsOpening());
}

} // namespace
