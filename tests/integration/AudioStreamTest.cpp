#include "DiskAudioTest.h"
#include "ForwardProxy.h"
#include "LoopbackHttpServer.h"
#include "LoopbackListener.h"
#include "TestCertificates.h"
#include "TestSupport.h"
#include "TlsFront.h"

#include <gtest/gtest.h>

#include "audio/AddressSpace.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>
#include <map>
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

namespace {
std::atomic<bool> g_ignoreAllocations{false};
} // namespace

// The sanitizer's hook on every allocation of the process: while g_ignoreAllocations is set, what
// is allocated is not leak-checked.
extern "C" void __sanitizer_malloc_hook(const volatile void* block, std::size_t /*size*/) // NOLINT
{
    if (g_ignoreAllocations.load(std::memory_order_relaxed)) {
        __lsan_ignore_object(const_cast<const void*>(block));
    }
}
#endif

namespace {

// FFmpeg 5.1's tunnel through a proxy (httpproxy) keeps two texts of the proxy's answer (its HTTP
// version among them, a few bytes) and never frees them: not the client's to mend, and not to be
// reported as its own. The player opens on its own thread, so no allocation of any thread is
// leak-checked while the object lives (the player's open is all that runs then).
struct FfmpegTunnelKeepsItsAnswer
{
    FfmpegTunnelKeepsItsAnswer()
    {
#ifdef EXAMORA_LEAK_CHECKS
        g_ignoreAllocations.store(true);
#endif
    }
    ~FfmpegTunnelKeepsItsAnswer()
    {
#ifdef EXAMORA_LEAK_CHECKS
        g_ignoreAllocations.store(false);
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
// The player's thread may wait a long time for a server that accepted and says nothing; questions
// and a pause do not wait with it, and the pause makes the open give way.
TEST_F(AudioStreamTest, AnOpenWaitingForASilentServerHoldsNoQuestionNorPause)
{
    std::atomic<bool> release{false};
    std::atomic<int> connections{0};
    LoopbackListener silent([&](int) {
        ++connections;
        while (!release.load()) {
            std::this_thread::sleep_for(20ms);
        }
    });
    m_player.PlayAudioAsync("http://127.0.0.1:" + std::to_string(silent.Port()) + "/listening/part1.mp3");
    EXPECT_TRUE(m_player.IsOpening());
    ASSERT_TRUE(WaitFor([&] { return connections.load() > 0; }));
    EXPECT_TRUE(m_player.IsOpening()) << "the server has not answered";
    m_player.SetPause(true);
    EXPECT_FALSE(m_player.IsOpening());
    EXPECT_FALSE(m_player.IsPlaying());
    EXPECT_TRUE(WaitFor(
        [&] { return Logged("CAudioPlayer::PlayAudio", "an audio open gave way to a newer request"); }));
    EXPECT_EQ(m_player.CurrentStatus().state, IAudioPlayer::State::Idle);
    release.store(true);
}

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

// Playlists and lists of inputs are not a listening question's audio: they play nothing, and what
// they name is never fetched.
TEST_F(AudioStreamTest, PlaylistsPlayNothingAndFetchNothingTheyName)
{
    const std::string wav = Wav(8000, 2, StereoRamp(800)).toStdString();
    std::string segment;
    const std::map<std::string, std::string> lists = {
        {"/list.m3u8",
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\nSEGMENT\n#EXT-X-ENDLIST\n"},
        {"/list.ffconcat", "ffconcat version 1.0\nfile 'SEGMENT'\n"},
        {"/session.sdp",
         "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 5004 RTP/AVP 0\n"},
    };
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        response.body = wav;
        if (const auto list = lists.find(request.target); list != lists.end()) {
            response.body = list->second;
            if (const auto at = response.body.find("SEGMENT"); at != std::string::npos) {
                response.body.replace(at, 7, segment);
            }
            response.contentType = "application/vnd.apple.mpegurl";
        }
        return response;
    });
    segment = server.Url("segment.wav");
    for (const auto& [path, text] : lists) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(m_player.PlayAudio(server.Url(path.substr(1)), false));
        EXPECT_FALSE(m_player.IsPlaying());
    }
    for (const auto& request : server.Requests()) {
        EXPECT_NE(request.target, "/segment.wav");
    }
    // The segment itself is audio.
    EXPECT_TRUE(m_player.PlayAudio(segment, false));
}

// An IPv4 address of this machine outside the loopback network: a server there is a server of
// another network to the player. Empty when the machine has none.
std::string OutsideAddress()
{
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) {
        return {};
    }
    std::string found;
    for (const ifaddrs* entry = interfaces; entry != nullptr && found.empty(); entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
            AddressSpaces::Of(entry->ifa_addr) != AddressSpace::Local) {
            char text[INET_ADDRSTRLEN] = {};
            sockaddr_in address{};
            std::memcpy(&address, entry->ifa_addr, sizeof address);
            if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) != nullptr) {
                found = text;
            }
        }
    }
    freeifaddrs(interfaces);
    return found;
}

// An address of another network may redirect within its own network, never into this machine
// (the local service's admin page, say), whether HEAD shows the redirect or only GET does.
TEST_F(AudioStreamTest, ARedirectFromAnotherNetworkIntoThisMachineIsNotPlayed)
{
    const std::string outside = OutsideAddress();
    if (outside.empty()) {
        GTEST_SKIP() << "this machine has no address outside the loopback network";
    }
    const std::string wav = Wav(8000, 2, StereoRamp(800)).toStdString();
    LoopbackHttpServer inside(wav);
    LoopbackHttpServer front(
        [&](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response;
            response.body = wav;
            if (request.target == "/moved.wav") {
                response.status = 302;
                response.headers = "Location: /here.wav\r\n";
            } else if (request.target == "/away.wav" ||
                       (request.target == "/sly.wav" && request.method == "GET")) {
                response.status = 302;
                response.headers = "Location: " + inside.Url("admin") + "\r\n";
            }
            return response;
        },
        outside);

    EXPECT_TRUE(m_player.PlayAudio(front.Url("moved.wav"), false)) << "a redirect within its network";
    m_player.Stop();
    EXPECT_FALSE(m_player.PlayAudio(front.Url("away.wav"), false));
    EXPECT_TRUE(inside.Requests().empty()) << "nothing was asked of this machine";
    const std::string refused = "open " + front.Url("away.wav") + " refused: a redirect from ";
    bool said = false;
    for (const auto& entry : m_log->Entries()) {
        said = said || (entry.message.starts_with(refused) &&
                        entry.message.ends_with(" to this machine (127.0.0.1)"));
    }
    EXPECT_TRUE(said);
    EXPECT_FALSE(m_player.PlayAudio(front.Url("sly.wav"), false));
    EXPECT_FALSE(m_player.IsPlaying());

    // An address on this machine may lead anywhere.
    LoopbackHttpServer local([&](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.status = 302;
        response.headers = "Location: " + front.Url("here.wav") + "\r\n";
        return response;
    });
    EXPECT_TRUE(m_player.PlayAudio(local.Url("part1.wav"), false));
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
