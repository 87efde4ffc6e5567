#include "DiskAudioTest.h"
#include "ForwardProxy.h"
#include "LoopbackHttpServer.h"
#include "TestCertificates.h"
#include "TestSupport.h"
#include "TlsFront.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace AudioFixtures;
using namespace std::chrono_literals;
using TestSupport::WaitFor;

#if defined(__SANITIZE_ADDRESS__)
#define EXAMORA_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EXAMORA_LEAK_CHECKS 1
#endif
#endif
#ifdef EXAMORA_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// FFmpeg 5.1's tunnel through a proxy (httpproxy) keeps two texts of the proxy's answer (its HTTP
// version among them, a few bytes) and never frees them: not the client's to mend, and not to be
// reported as its own. Allocations on this thread are not leak-checked while the object lives.
struct FfmpegTunnelKeepsItsAnswer
{
    FfmpegTunnelKeepsItsAnswer()
    {
#ifdef EXAMORA_LEAK_CHECKS
        __lsan_disable();
#endif
    }
    ~FfmpegTunnelKeepsItsAnswer()
    {
#ifdef EXAMORA_LEAK_CHECKS
        __lsan_enable();
#endif
    }
    FfmpegTunnelKeepsItsAnswer(const FfmpegTunnelKeepsItsAnswer&) = delete;
    FfmpegTunnelKeepsItsAnswer& operator=(const FfmpegTunnelKeepsItsAnswer&) = delete;
};

// Listening files served over HTTP, played into SDL's disk driver.
using AudioStreamTest = DiskAudioTest;

TEST_F(AudioStreamTest, StreamAddressPlaysLikeAFile)
{
    const Samples ramp = StereoRamp(12000);
    const QByteArray wav = Wav(16000, 2, ramp);
    LoopbackHttpServer server(wav.toStdString());
    ASSERT_TRUE(m_player.PlayAudio(server.Url("listening/part1.wav"), false));
    EXPECT_TRUE(m_player.IsPlaying());
    EXPECT_TRUE(WaitFor([&] { return !m_player.IsPlaying(); }, 20s));
    EXPECT_TRUE(WaitFor([&] { return Sound().size() >= ramp.size(); }, 20s));
    EXPECT_EQ(Sound(), ramp);
    EXPECT_EQ(server.Requests().size(), 1U);
}

TEST_F(AudioStreamTest, ThroughTheEnvironmentsProxyUnlessNoProxyNamesTheHost)
{
    const Samples ramp = StereoRamp(4000);
    LoopbackHttpServer server(Wav(16000, 2, ramp).toStdString());
    ForwardProxy proxy;
    const TestSupport::ScopedEnv httpProxy("http_proxy", QString::fromStdString(proxy.Address()));
    {
        ASSERT_TRUE(m_player.PlayAudio(server.Url("listening/proxied.wav"), false));
        EXPECT_TRUE(WaitFor([&] { return Sound() == ramp; }, 20s));
        m_player.Stop();
        EXPECT_EQ(proxy.Carried(), std::vector<std::string>{"GET " + server.Url("listening/proxied.wav")});
    }
    {
        const TestSupport::ScopedEnv noProxy("no_proxy", QStringLiteral("localhost,127.0.0.1"));
        ASSERT_TRUE(m_player.PlayAudio(server.Url("listening/direct.wav"), false));
        EXPECT_TRUE(WaitFor([&] { return !m_player.IsPlaying(); }, 20s));
        m_player.Stop();
        EXPECT_EQ(proxy.Carried().size(), 1U);
        EXPECT_EQ(server.Requests().size(), 2U);
    }
    {
        // https through the proxy's tunnel, as a school's network has it, from a server whose
        // certificate the system's store vouches for.
        const TestCertificates::TrustedAuthority trusted;
        TlsFront front(TlsFront::Certificate::Trusted);
        ASSERT_TRUE(front.Started()) << front.Output().toStdString();
        front.Put(QStringLiteral("listening/tls.wav"), Wav(16000, 2, ramp));
        const TestSupport::ScopedEnv httpsProxy("https_proxy", QString::fromStdString(proxy.Address()));
        {
            const FfmpegTunnelKeepsItsAnswer tunnel;
            ASSERT_TRUE(m_player.PlayAudio(front.Url("listening/tls.wav"), false));
        }
        EXPECT_TRUE(WaitFor([&] { return !m_player.IsPlaying(); }, 20s));
        m_player.Stop();
        const std::string authority = front.Url("").substr(8, front.Url("").size() - 9);
        EXPECT_EQ(proxy.Carried().back(), "CONNECT " + authority);
    }
}

// The player checks an https server's certificate as every channel does: one that no authority
// of the store issued, or that has expired, opens nothing.
TEST_F(AudioStreamTest, AnHttpsServerWithoutATrustedCertificateIsNotPlayed)
{
    const TestCertificates::TrustedAuthority trusted;
    for (const TlsFront::Certificate certificate :
         {TlsFront::Certificate::SelfSigned, TlsFront::Certificate::Expired}) {
        TlsFront front(certificate);
        ASSERT_TRUE(front.Started()) << front.Output().toStdString();
        front.Put(QStringLiteral("listening/tls.wav"), Wav(16000, 2, StereoRamp(4000)));
        EXPECT_FALSE(m_player.PlayAudio(front.Url("listening/tls.wav"), false));
        EXPECT_FALSE(m_player.IsPlaying());
    }
}

TEST_F(AudioStreamTest, StopDoesNotWaitForAServerThatStoppedSending)
{
    // The server sends the header and about seven seconds of frames (enough for the opening to
    // look the stream over), then holds the connection without sending more: the read thread
    // ends up stuck in a read that only the stop can end.
    constexpr int kSentFrames = 7 * 8000;
    const Samples ramp = StereoRamp(80000);
    LoopbackHttpServer server(Wav(8000, 2, ramp).toStdString(), 44 + kSentFrames * 4);
    ASSERT_TRUE(m_player.PlayAudio(server.Url("listening/stalled.wav"), false));
    ASSERT_TRUE(WaitFor([&] { return !Sound().empty(); }));
    EXPECT_TRUE(m_player.IsPlaying()) << "a stalled stream has not ended";

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        m_player.Stop();
        stopped.store(true);
    });
    // Far below the read time-out of the stream: the stop cuts the read short.
    EXPECT_TRUE(WaitFor([&] { return stopped.load(); }, 5s));
    stopper.join();
    EXPECT_FALSE(m_player.IsPlaying());
    const Samples played = Sound();
    EXPECT_TRUE(std::equal(played.begin(), played.end(), ramp.begin()));
}

// A server that dies seven seconds into the recording: the player asks again from where it broke
// off and plays the rest, every frame once.
TEST_F(AudioStreamTest, ACutStreamIsResumedWhereItBrokeOff)
{
    const Samples ramp = StereoRamp(10 * 8000);
    const std::string wav = Wav(8000, 2, ramp).toStdString();
    const std::size_t cut = 44 + std::size_t{7} * 8000 * 4;
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        std::size_t from = 0;
        if (const auto range = request.headers.find("range"); range != request.headers.end()) {
            from = std::min<std::size_t>(std::stoul(range->second.substr(range->second.find('=') + 1)),
                                         wav.size());
        }
        response.body = wav.substr(from);
        // Every answer that reaches the cut dies there; asked for from beyond it, the rest comes.
        if (from < cut) {
            response.stallAfter = cut - from;
            response.closeAfterStall = true;
        }
        if (from > 0) {
            response.status = 206;
            response.headers = "Content-Range: bytes " + std::to_string(from) + "-" +
                               std::to_string(wav.size() - 1) + "/" + std::to_string(wav.size()) + "\r\n";
        }
        response.headers += "Accept-Ranges: bytes\r\n";
        return response;
    });
    ASSERT_TRUE(m_player.PlayAudio(server.Url("listening/cut.wav"), false));
    EXPECT_TRUE(WaitFor([&] { return !m_player.IsPlaying(); }, 30s));
    EXPECT_TRUE(WaitFor([&] { return Sound().size() >= ramp.size(); }, 20s));
    EXPECT_EQ(Sound(), ramp);
    EXPECT_GE(server.Requests().size(), 2U);
}

TEST_F(AudioStreamTest, UnreachableServerIsAnOpenFailure)
{
    const std::string address = [] {
        // A port that was just free: nothing listens there.
        LoopbackHttpServer closed(std::string{});
        return closed.Url("gone.mp3");
    }();
    EXPECT_FALSE(m_player.PlayAudio(address, false));
    EXPECT_FALSE(m_player.IsPlaying());
    EXPECT_TRUE(Logged("CAudioPlayer::PlayAudio", "Open Failed. audioPath:[" + address + "]"));
}

} // namespace
