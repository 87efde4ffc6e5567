#include "DiskAudioTest.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <thread>

using namespace AudioFixtures;
using namespace std::chrono_literals;
using TestSupport::WaitFor;

namespace {

class AudioPlayerTest : public DiskAudioTest
{
protected:
    [[nodiscard]] std::string WriteRamp(const QString& name, int rate, int frames) const
    {
        m_folder.Write(name, Wav(rate, 2, StereoRamp(frames)));
        return m_folder.File(name).toStdString();
    }

    // Waits until the device has played the whole of expected, with nothing before, between or
    // after it but silence. (The file may still be an earlier device's for a moment.)
    [[nodiscard]] bool PlaysExactly(const Samples& expected) const
    {
        if (WaitFor([&] { return Sound() == expected; }, 20s)) {
            return true;
        }
        const Samples sound = Sound();
        std::size_t same = 0;
        while (same < std::min(sound.size(), expected.size()) && sound[same] == expected[same]) {
            ++same;
        }
        ADD_FAILURE() << "played " << sound.size() / 2 << " frames, expected " << expected.size() / 2
                      << "; the first " << same / 2 << " agree";
        return false;
    }

    // Waits until the device writes nothing more: its output file keeps its size for half a second.
    [[nodiscard]] bool DeviceRests() const
    {
        return WaitFor(
            [&] {
                const std::size_t before = Played().size();
                std::this_thread::sleep_for(500ms);
                return Played().size() == before;
            },
            10s);
    }
};

TEST_F(AudioPlayerTest, PlaysEveryFrameOnceAcrossChunkBordersAndEndsByItself)
{
    // Packets of 1024 frames against a device buffer of 1152: chunk borders fall everywhere.
    // The device takes a buffer every 150 ms (real time is 72 ms): no silence may come between
    // two chunks, and a decoder on a busy machine or under a sanitizer still keeps ahead of it.
    const TestSupport::ScopedEnv pace("SDL_DISKAUDIODELAY", QStringLiteral("150"));
    ASSERT_TRUE(m_player.PlayAudio(WriteRamp("ramp.wav", 16000, 12000), false));
    EXPECT_TRUE(m_player.IsPlaying());
    EXPECT_TRUE(WaitFor([&] { return !m_player.IsPlaying(); }, 20s)) << "the drained end answers false";
    EXPECT_TRUE(PlaysExactly(StereoRamp(12000)));
    EXPECT_EQ(SoundSpan(Played()), StereoRamp(12000)) << "silence was played between two chunks";
    // Played out, the device is closed: no buffer of silence every few milliseconds until the
    // next playback.
    EXPECT_TRUE(DeviceRests()) << "the device still plays after the end";
    EXPECT_TRUE(Logged("CAudioPlayer::OpenDevice", "audio device rate:[16000] channels:[2] samples:[1152]"));
}

// The volume scales every sample that goes out (half: each sample halved, none: silence), and the
// level meter follows what plays and falls to 0 after it.
TEST_F(AudioPlayerTest, TheVolumeScalesEverySampleAndTheMeterFollowsTheSound)
{
    const Samples ramp = StereoRamp(12000);
    Samples halved;
    for (const int16_t sample : ramp) {
        halved.push_back(static_cast<int16_t>(sample / 2));
    }
    m_player.SetVolume(50);
    ASSERT_TRUE(m_player.PlayAudio(WriteRamp("ramp.wav", 16000, 12000), false));
    EXPECT_TRUE(WaitFor([&] { return m_player.Level() > 0; }, 20s));
    EXPECT_TRUE(WaitFor([&] { return !m_player.IsPlaying(); }, 20s));
    EXPECT_TRUE(PlaysExactly(AudioFixtures::WithoutSilence(halved)));
    m_player.Stop();
    EXPECT_EQ(m_player.Level(), 0);

    m_player.SetVolume(0);
    ASSERT_TRUE(m_player.PlayAudio(WriteRamp("again.wav", 16000, 4000), false));
    EXPECT_TRUE(WaitFor([&] { return !m_player.IsPlaying(); }, 20s));
    // The device writes what it played on its own schedule: on a slow machine (the sanitized
    // build) the end of the file can come after the end of the playback.
    EXPECT_TRUE(WaitFor([&] { return !Played().empty(); }, 20s));
    m_player.Stop();
    EXPECT_TRUE(Sound().empty()) << "no volume plays silence";
    m_player.SetVolume(100);
}

// Without a sound system to play on, the file is not shown as playing and the reason is kept and
// logged in plain words.
TEST_F(AudioPlayerTest, NoDeviceToPlayOnIsAReasonNotAPlayingFile)
{
    const TestSupport::ScopedEnv driver("SDL_AUDIODRIVER", QStringLiteral("no-such-driver"));
    ASSERT_TRUE(m_player.PlayAudio(WriteRamp("ramp.wav", 16000, 12000), false));
    ASSERT_TRUE(WaitFor([&] { return !m_player.DeviceError().empty(); }, 20s));
    EXPECT_FALSE(m_player.IsPlaying());
    EXPECT_TRUE(m_player.DeviceError().find("does not start") != std::string::npos) << m_player.DeviceError();
    EXPECT_TRUE(Logged("CAudioPlayer::SetDeviceError", "the audio does not play: " + m_player.DeviceError()));
    EXPECT_TRUE(m_player.OutputDevices().empty());
    m_player.Stop();
}

TEST_F(AudioPlayerTest, MonoToneKeepsItsRateAndPitchOnTwoEqualChannels)
{
    const QString tone = m_folder.File("tone.mp3");
    ASSERT_TRUE(WriteToneMp3(tone, 22050, 1.0));
    ASSERT_TRUE(m_player.PlayAudio(tone.toStdString(), false));
    ASSERT_TRUE(WaitFor([&] { return !m_player.IsPlaying(); }, 20s));
    ASSERT_TRUE(WaitFor([&] { return Sound().size() >= 2 * 21000; }, 20s));
    m_player.Stop();
    const Samples sound = Sound();
    for (std::size_t i = 0; i < sound.size(); i += 2) {
        ASSERT_EQ(sound[i], sound[i + 1]) << "frame " << i / 2;
    }
    EXPECT_NEAR(Frequency(sound, 0, 22050), 440.0, 2.0);
    EXPECT_TRUE(Logged("CAudioPlayer::OpenDevice", "audio device rate:[22050] channels:[2] samples:[1152]"));
}

TEST_F(AudioPlayerTest, PauseHoldsBothThreadsAndTheSamePathResumesWhereItStopped)
{
    const std::string path = WriteRamp("ramp.wav", 16000, 24000);
    // Started paused: nothing is read and nothing is played.
    ASSERT_TRUE(m_player.PlayAudio(path, true));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(m_player.QueuedPackets(), 0);
    EXPECT_FALSE(m_player.IsPlaying());
    EXPECT_TRUE(Sound().empty());

    m_player.SetPause(false);
    ASSERT_TRUE(WaitFor([&] { return Sound().size() > 2 * 4000; }));
    m_player.SetPause(true);
    EXPECT_FALSE(m_player.IsPlaying());
    // Paused, the device is closed, not fed silence.
    EXPECT_TRUE(DeviceRests()) << "a paused device still plays";
    const int queued = m_player.QueuedPackets();
    const Samples before = Sound();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_player.QueuedPackets(), queued);
    EXPECT_EQ(Sound().size(), before.size());

    // The same path with packets still queued resumes: no restart, nothing lost or played twice.
    // (The reopened device writes a new file.)
    ASSERT_GT(queued, 0);
    ASSERT_TRUE(m_player.PlayAudio(path, false));
    EXPECT_TRUE(m_player.IsPlaying());
    Samples heard;
    EXPECT_TRUE(WaitFor(
        [&] {
            heard = before;
            const Samples after = Sound();
            heard.insert(heard.end(), after.begin(), after.end());
            return heard == StereoRamp(24000);
        },
        20s))
        << "heard " << heard.size() / 2 << " frames of 24000";
}

TEST_F(AudioPlayerTest, SamePathAfterTheEndPlaysAgainFromTheStart)
{
    const std::string path = WriteRamp("ramp.wav", 16000, 6000);
    ASSERT_TRUE(m_player.PlayAudio(path, false));
    ASSERT_TRUE(WaitFor([&] { return !m_player.IsPlaying(); }, 20s));
    ASSERT_TRUE(PlaysExactly(StereoRamp(6000)));

    // A new device writes a new file: it must hold the whole ramp again.
    ASSERT_TRUE(m_player.PlayAudio(path, false));
    EXPECT_TRUE(m_player.IsPlaying());
    EXPECT_TRUE(PlaysExactly(StereoRamp(6000)));
}

TEST_F(AudioPlayerTest, NewPathStopsTheOldOne)
{
    ASSERT_TRUE(m_player.PlayAudio(WriteRamp("long.wav", 16000, 160000), false));
    ASSERT_TRUE(WaitFor([&] { return !Sound().empty(); }));

    // The other file has its channels the other way round, so not one frame of it matches the first.
    Samples other = StereoRamp(8000);
    for (auto& sample : other) {
        sample = static_cast<int16_t>(-sample);
    }
    m_folder.Write("other.wav", Wav(16000, 2, other));
    ASSERT_TRUE(m_player.PlayAudio(m_folder.File("other.wav").toStdString(), false));
    EXPECT_TRUE(PlaysExactly(other));
}

TEST_F(AudioPlayerTest, StopWhenIdleLeavesThePlayerIdle)
{
    m_player.Stop();
    m_player.Stop();
    EXPECT_FALSE(m_player.IsPlaying());
    EXPECT_EQ(m_player.QueuedPackets(), 0);
}

TEST_F(AudioPlayerTest, BadInputIsReportedAndNeverShownAsPlaying)
{
    const QString tone = m_folder.File("tone.mp3");
    ASSERT_TRUE(WriteToneMp3(tone, 44100, 1.0));
    m_folder.Write("empty.mp3", {});
    m_folder.Write("notes.mp3", "Listening section, part two: read the questions first.\n");
    const std::vector<std::string> paths = {
        m_folder.File("missing.mp3").toStdString(), m_folder.File("empty.mp3").toStdString(),
        m_folder.File("notes.mp3").toStdString(), "http://127.0.0.1:1/listening.mp3"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(m_player.PlayAudio(tone.toStdString(), false));
        EXPECT_FALSE(m_player.PlayAudio(path, false));
        EXPECT_FALSE(m_player.IsPlaying());
        EXPECT_TRUE(Logged("CAudioPlayer::PlayAudio", "Open Failed. audioPath:[" + path + "]"));
    }
    EXPECT_FALSE(m_player.PlayAudio("", false));
    EXPECT_TRUE(Logged("CAudioPlayer::PlayAudio", "audioPath is Empty."));
}

TEST_F(AudioPlayerTest, TruncatedFilePlaysWhatItHolds)
{
    const QString tone = m_folder.File("tone.mp3");
    ASSERT_TRUE(WriteToneMp3(tone, 44100, 2.0));
    QByteArray bytes = m_folder.Read("tone.mp3");
    m_folder.Write("cut.mp3", bytes.left(bytes.size() / 2 + 77));
    ASSERT_TRUE(m_player.PlayAudio(m_folder.File("cut.mp3").toStdString(), false));
    EXPECT_TRUE(WaitFor([&] { return !m_player.IsPlaying(); }, 20s));
    EXPECT_TRUE(WaitFor([&] { return Sound().size() > 2 * 30000; }));
}

// The player says when its state changes, in order, so that the page's button follows it without
// asking again and again; a command's own effect (opening, paused) is known when it is given.
TEST_F(AudioPlayerTest, ReportsEveryChangeOfItsStateInOrder)
{
    using State = IAudioPlayer::State;
    std::mutex mutex;
    std::vector<State> seen;
    m_player.Watch([&](const IAudioPlayer::Status& status) {
        const std::lock_guard lock(mutex);
        seen.push_back(status.state);
    });
    const auto last = [&] {
        const std::lock_guard lock(mutex);
        return seen.empty() ? State::Idle : seen.back();
    };
    m_player.PlayAudioAsync(WriteRamp("ramp.wav", 16000, 4000));
    EXPECT_TRUE(m_player.IsOpening() || m_player.IsPlaying());
    ASSERT_TRUE(WaitFor([&] { return last() == State::Ended; }, 20s));
    m_player.PlayAudioAsync(WriteRamp("long.wav", 16000, 160000));
    ASSERT_TRUE(WaitFor([&] { return last() == State::Playing; }, 20s));
    m_player.SetPause(true);
    EXPECT_EQ(m_player.CurrentStatus().state, State::Paused) << "at once, not once the player gets to it";
    m_player.SetPause(false);
    EXPECT_TRUE(m_player.IsPlaying());
    m_player.PlayAudioAsync(m_folder.File("missing.wav").toStdString());
    ASSERT_TRUE(WaitFor([&] { return last() == State::Failed; }, 20s));
    EXPECT_EQ(m_player.CurrentStatus().reason, "the recording does not open");
    EXPECT_TRUE(m_player.DeviceError().empty()) << "a recording that does not open is no fault of the device";
    m_player.Stop();
    m_player.Watch(nullptr);
    const std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<State>{State::Opening, State::Playing, State::Ended, State::Opening,
                                        State::Playing, State::Paused, State::Playing, State::Opening,
                                        State::Failed, State::Idle}));
}

TEST_F(AudioPlayerTest, SurvivesPlayPauseAndStopInAnyOrder)
{
    const std::vector<std::string> paths = {WriteRamp("a.wav", 16000, 32000),
                                            WriteRamp("b.wav", 22050, 8000)};
    std::mt19937 random(20261210);
    const auto end = std::chrono::steady_clock::now() + 4s;
    int operations = 0;
    while (std::chrono::steady_clock::now() < end) {
        switch (random() % 5) {
        case 0:
        case 1:
            m_player.PlayAudio(paths[random() % 2], random() % 4 == 0);
            break;
        case 2:
            m_player.SetPause(random() % 2 == 0);
            break;
        case 3:
            m_player.Stop();
            EXPECT_FALSE(m_player.IsPlaying());
            break;
        default:
            static_cast<void>(m_player.IsPlaying());
            break;
        }
        ++operations;
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
    }
    m_player.Stop();
    EXPECT_FALSE(m_player.IsPlaying());
    EXPECT_GT(operations, 50);
}

} // namespace
