/*
 * Exercises the process-wide HTTP transport against loopback servers. Each test builds an
 * HttpRequest from a URL, an optional body and a completion, posts it, and reads the result
 * through Outcome, which records every call under a mutex and lets the test wait for the first
 * one. The fixture starts the transport before each test and shuts it down after, so requests only
 * run between InitHttpTransport and ShutdownHttpTransport; the last TEST drives that cycle by
 * hand. The cases cover status and body round trips, failures that must carry no status or body,
 * size limits, completions that block, many concurrent requests and certificate checks.
 */
#include "service/HttpTransport.h"
#include "CapturingSink.h"
#include "LoopbackHttpServer.h"
#include "TestCertificates.h"
#include "TestSupport.h"
#include "TlsFront.h"
#include "diag/Log.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using TestSupport::TempFolder;
using TestSupport::WaitFor;

namespace {

// What a completion was called with, and how often.
struct Outcome
{
    // Guards every field below: the completion writes them on the transport's thread while the
    // test reads them on its own.
    std::mutex mutex;
    int calls = 0;
    bool ok = false;
    int status = -1;
    std::string reply;
    std::thread::id thread;

    // The lambda captures this, so the Outcome must outlive the request's completion. Each call
    // overwrites the previous values, so calls is the only trace of a second call.
    HttpCompletion Completion()
    {
        return [this](bool success, int code, const std::string& text) {
            const std::lock_guard lock(mutex);
            ++calls;
            ok = success;
            status = code;
            reply = text;
            thread = std::this_thread::get_id();
        };
    }
    // True as soon as one call has been recorded, false after 20 s without one. It does not wait
    // for further calls, so the tests check calls == 1 separately.
    bool Arrived()
    {
        return WaitFor(
            [&] {
                const std::lock_guard lock(mutex);
                return calls > 0;
            },
            20s);
    }
};

class HttpTransportTest : public ::testing::Test
{
protected:
    // An ASSERT here ends the test before its body runs if the transport does not start.
    void SetUp() override { ASSERT_TRUE(InitHttpTransport()); }
    // As the client does before it exits: the worker says goodbye while the libraries still run.
    void TearDown() override { ShutdownHttpTransport(); }
};

TEST_F(HttpTransportTest, RequestsGoOutAsAskedAndEveryAnswerComesBackWithItsStatusAndBody)
{
    // The body echoes method, target and request body, so the reply shows what was sent. For
    // example, a POST to /broken with a body gives status 500 and "POST /broken
    // m=13800138000&sign=ab".
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        response.status = request.target == "/missing" ? 404 : request.target == "/broken" ? 500 : 200;
        response.body = request.method + " " + request.target + " " + request.body;
        return response;
    });
    struct Case
    {
        const char* path;
        bool post;
        bool ok;
        int status;
        const char* reply;
    };
    // GET rows send an empty body, so their expected reply ends in a space. The 404 and 500 rows
    // show that a non-2xx answer reports ok false but still delivers its status and body, unlike
    // the transport failures in the next test.
    const Case cases[] = {{"pc/pc-lg", true, true, 200, "POST /pc/pc-lg m=13800138000&sign=ab"},
                          {"uc/validate-user?d_t=T-1", false, true, 200, "GET /uc/validate-user?d_t=T-1 "},
                          {"missing", false, false, 404, "GET /missing "},
                          {"broken", true, false, 500, "POST /broken m=13800138000&sign=ab"}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        Outcome outcome;
        const std::string body = row.post ? "m=13800138000&sign=ab" : "";
        HttpRequest request(server.Url(row.path), body.data(), body.size(), outcome.Completion());
        request.AddHeader("Content-Type", "application/json");
        request.AddHeader("charset", "utf-8");
        request.SetTimeout(20000);
        if (row.post) {
            request.SetMethodAsPost();
        }
        // Expected to be positive for an accepted request; compare the 0 it returns when the
        // transport is not running.
        EXPECT_GT(request.Post(), 0);
        ASSERT_TRUE(outcome.Arrived());
        EXPECT_EQ(outcome.ok, row.ok);
        EXPECT_EQ(outcome.status, row.status);
        EXPECT_EQ(outcome.reply, row.reply);
        EXPECT_NE(outcome.thread, std::this_thread::get_id()) << "completions run on the transport's thread";
    }
    const auto seen = server.Requests();
    // One request per case. The server's header map is looked up in lower case, although the
    // headers were added as "Content-Type" and "charset".
    ASSERT_EQ(seen.size(), 4U);
    EXPECT_EQ(seen[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(seen[0].headers.at("charset"), "utf-8");
}

TEST_F(HttpTransportTest, FailuresArriveAsFailures)
{
    LoopbackHttpServer slow([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        // The 3000 ms delay is far past the 200 ms limit set on the request below.
        response.delayMs = 3000;
        return response;
    });
    Outcome late;
    HttpRequest timed(slow.Url("slow"), nullptr, 0, late.Completion());
    timed.SetTimeout(200);
    timed.Post();

    // The QTcpServer is destroyed when the lambda returns, which frees the port, so nothing
    // listens on closedPort.
    const int closedPort = [] {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return static_cast<int>(probe.serverPort());
    }();
    Outcome refused;
    HttpRequest nobody("http://127.0.0.1:" + std::to_string(closedPort) + "/", nullptr, 0,
                       refused.Completion());
    nobody.Post();

    // A server that dies half-way through its reply.
    LoopbackHttpServer dying([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.body = std::string(4096, 'x');
        // The server sends 100 of the 4096 body bytes and then closes the connection.
        response.stallAfter = 100;
        response.closeAfterStall = true;
        return response;
    });
    Outcome cut;
    HttpRequest halfway(dying.Url("half"), nullptr, 0, cut.Completion());
    halfway.Post();

    // A server that falls silent half-way: the time limit ends it in the middle of the body.
    LoopbackHttpServer silent([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.body = std::string(4096, 'y');
        // Without closeAfterStall the connection stays open, so only the request's 500 ms limit
        // can end it.
        response.stallAfter = 100;
        return response;
    });
    Outcome stalled;
    HttpRequest stalling(silent.Url("stall"), nullptr, 0, stalled.Completion());
    stalling.SetTimeout(500);
    stalling.Post();

    // None carries a status or a piece of a reply that a window could read as an answer, although
    // the cut and the stalled reply had their status line.
    for (Outcome* outcome : {&late, &refused, &cut, &stalled}) {
        // All four requests were posted before any wait, so they run at the same time. Each must
        // end with exactly one call, status 0 and an empty reply.
        ASSERT_TRUE(outcome->Arrived());
        EXPECT_FALSE(outcome->ok);
        EXPECT_EQ(outcome->status, 0);
        EXPECT_EQ(outcome->reply, "");
        EXPECT_EQ(outcome->calls, 1);
    }
}

TEST_F(HttpTransportTest, RepliesLargerThanTheClientAcceptsFailCleanlyCompressedOrNot)
{
    // plain is 20 << 20 = 20,971,520 bytes, which the test expects to exceed what the client
    // accepts. qCompress puts a 4-byte length before its zlib stream, and mid(4) drops that
    // prefix.
    const std::string plain(std::size_t{20} << 20, 'p');
    // 64 MiB of one letter in a few dozen KiB, sent as "deflate".
    const QByteArray compressed = qCompress(QByteArray(64 << 20, 'z'), 9).mid(4);
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        if (request.target == "/bomb") {
            response.headers = "Content-Encoding: deflate\r\n";
            response.body = compressed.toStdString();
        } else if (request.target == "/big") {
            response.body = plain;
        } else {
            response.body = "small";
        }
        return response;
    });
    Outcome big;
    Outcome bomb;
    Outcome small;
    // Temporaries destroyed right after Post: the completions still arrive, so a request object
    // need not outlive its Post.
    HttpRequest(server.Url("big"), nullptr, 0, big.Completion()).Post();
    HttpRequest(server.Url("bomb"), nullptr, 0, bomb.Completion()).Post();
    HttpRequest(server.Url("small"), nullptr, 0, small.Completion()).Post();
    for (Outcome* outcome : {&big, &bomb}) {
        ASSERT_TRUE(outcome->Arrived());
        EXPECT_FALSE(outcome->ok);
        EXPECT_EQ(outcome->status, 0);
        EXPECT_EQ(outcome->reply.size(), 0U);
    }
    // The small reply still succeeds next to the two refused ones, so a size failure ends only its
    // own transfer.
    ASSERT_TRUE(small.Arrived());
    EXPECT_TRUE(small.ok);
    EXPECT_EQ(small.reply, "small");
}

TEST_F(HttpTransportTest, ACompletionThatWaitsDoesNotHoldUpOtherTransfers)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        response.body = request.target;
        response.delayMs = request.target == "/second" ? 300 : 0;
        return response;
    });
    // The first completion waits as a completion in SendMessage does while its window is busy.
    std::atomic<bool> release{false};
    Outcome first;
    // After recording, this completion blocks for up to 1000 × 10 ms = 10 s, or until release is
    // set.
    HttpRequest waiting(server.Url("first"), nullptr, 0, [&](bool ok, int status, const std::string& reply) {
        first.Completion()(ok, status, reply);
        for (int i = 0; i < 1000 && !release; ++i) {
            std::this_thread::sleep_for(10ms);
        }
    });
    waiting.Post();
    // Returns while the completion above is still looping, because the Outcome is filled before
    // the wait starts.
    ASSERT_TRUE(first.Arrived());
    // Answered in 0.3 s, within its 2 s limit, while the first completion still waits.
    Outcome second;
    HttpRequest timed(server.Url("second"), nullptr, 0, second.Completion());
    timed.SetTimeout(2000);
    timed.Post();
    // Completions take turns: the second's waits for the first, past the second's own limit,
    // which its transfer (done in 0.3 s) no longer has to meet.
    EXPECT_FALSE(WaitFor(
        [&] {
            const std::lock_guard lock(second.mutex);
            return second.calls > 0;
        },
        2500ms));
    // Ends the first completion's loop, which lets the queued completion of the second request
    // run.
    release = true;
    ASSERT_TRUE(second.Arrived());
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.reply, "/second");
}

TEST_F(HttpTransportTest, ManyRequestsInFlightEachCompleteOnce)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        response.delayMs = 200;
        response.body = request.target;
        return response;
    });
    // Forty requests, each answered after 200 ms, so all of them are in flight together.
    constexpr int kRequests = 40;
    std::mutex mutex;
    std::map<std::string, int> calls;
    std::atomic<int> done{0};
    for (int i = 0; i < kRequests; ++i) {
        // Each HttpRequest is destroyed at the end of its iteration. The completion captures only
        // locals that outlive the wait below.
        HttpRequest request(server.Url("item/" + std::to_string(i)), nullptr, 0,
                            [&](bool ok, int status, const std::string& reply) {
                                const std::lock_guard lock(mutex);
                                // A success adds 1 and a failure adds 100, so both a failed call
                                // and a repeated one move a count away from 1. For example, a
                                // success followed by a duplicate gives 2.
                                calls[reply] += ok && status == 200 ? 1 : 100;
                                ++done;
                            });
        request.Post();
    }
    ASSERT_TRUE(WaitFor([&] { return done.load() >= kRequests; }, 30s));
    // Gives any late duplicate call time to land before the counts are checked.
    std::this_thread::sleep_for(100ms);
    // Forty distinct replies means every target was answered under its own name.
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(kRequests));
    for (const auto& [reply, count] : calls) {
        EXPECT_EQ(count, 1) << reply;
    }
}

TEST_F(HttpTransportTest, TlsPeersAreVerified)
{
    TempFolder folder;
    QProcess make;
    make.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-days",
                           "1", "-keyout", folder.File("key.pem"), "-out", folder.File("cert.pem")});
    ASSERT_TRUE(make.waitForFinished(60000) && make.exitCode() == 0);
    // Finds a free port and releases it so openssl s_server can bind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const auto port = probe.serverPort();
    probe.close();
    QProcess server;
    server.start("openssl", {"s_server", "-accept", QString::number(port), "-cert", folder.File("cert.pem"),
                             "-key", folder.File("key.pem"), "-www", "-quiet"});
    ASSERT_TRUE(server.waitForStarted());
    // Polls until s_server accepts connections, so the request does not race its start.
    ASSERT_TRUE(WaitFor([&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(100);
    }));
    // The capturing sink collects the transport's log messages, so the failure can be checked to
    // be about the certificate.
    auto log = std::make_shared<CapturingSink>();
    Log::Install(log, 6);
    Outcome outcome;
    HttpRequest request("https://127.0.0.1:" + std::to_string(port) + "/", nullptr, 0, outcome.Completion());
    request.SetTimeout(10000);
    request.Post();
    ASSERT_TRUE(outcome.Arrived());
    EXPECT_FALSE(outcome.ok) << "a self-signed certificate is not trusted";
    bool certificate = false;
    for (const std::string& message : log->Messages()) {
        certificate = certificate || message.find("certificate") != std::string::npos;
    }
    EXPECT_TRUE(certificate) << "the failure is the certificate's";
    Log::Install(log, 0);
    // The server runs until killed, so it is stopped explicitly before the folder goes away.
    server.kill();
    server.waitForFinished();
}

// No fixture here: the test starts and stops the transport itself, twice.
TEST(HttpTransportLife, ShutdownDoesNotWaitForRequestsInFlightAndTheTransportStartsAgain)
{
    ASSERT_TRUE(InitHttpTransport());
    LoopbackHttpServer silent([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        // A ten-minute delay keeps the request in flight when the shutdown begins.
        response.delayMs = 600000;
        return response;
    });
    Outcome never;
    HttpRequest request(silent.Url("never"), nullptr, 0, never.Completion());
    request.Post();
    // Waits until the server holds the request, so the shutdown meets a live transfer.
    ASSERT_TRUE(WaitFor([&] { return !silent.Requests().empty(); }));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        ShutdownHttpTransport();
        stopped = true;
    });
    EXPECT_TRUE(WaitFor([&] { return stopped.load(); }, 5s));
    stopper.join();
    // Shutdown drops the in-flight request without calling its completion.
    EXPECT_EQ(never.calls, 0);

    // Not running: a request fails at once, with its completion called.
    Outcome refused;
    HttpRequest early(silent.Url("early"), nullptr, 0, refused.Completion());
    // calls is read straight after Post without waiting, so the refusal's completion runs inside
    // Post.
    EXPECT_EQ(early.Post(), 0);
    EXPECT_EQ(refused.calls, 1);
    EXPECT_FALSE(refused.ok);

    ASSERT_TRUE(InitHttpTransport());
    LoopbackHttpServer quick(std::string("pong"));
    Outcome again;
    HttpRequest ping(quick.Url("ping"), nullptr, 0, again.Completion());
    ping.Post();
    ASSERT_TRUE(again.Arrived());
    EXPECT_EQ(again.reply, "pong");
    // A request without a completion is sent and its answer dropped.
    HttpRequest(quick.Url("dropped"), nullptr, 0, {}).Post();
    // Two requests reach quick: ping and the one with no completion.
    EXPECT_TRUE(WaitFor([&] { return quick.Requests().size() == 2; }));
    ShutdownHttpTransport();
}

} // namespace

namespace {

// The system's store, as the environment names it, holds the tests' authority: a certificate it
// issued for the host is trusted; an expired one, one for another host and one no authority
// issued each fail with their kind, which the windows then name.
TEST_F(HttpTransportTest, TheSystemStoreDecidesAndARefusedCertificateIsNamed)
{
    // Kept alive for the whole loop, so every row is checked against a store that holds the tests'
    // authority.
    const TestCertificates::TrustedAuthority trusted;
    struct Row
    {
        const char* name;
        TlsFront::Certificate certificate;
        bool ok;
        CertificateProblem problem;
    };
    const Row rows[] = {
        {"issued by an authority of the store", TlsFront::Certificate::Trusted, true,
         CertificateProblem::None},
        {"expired", TlsFront::Certificate::Expired, false, CertificateProblem::Expired},
        {"for another host", TlsFront::Certificate::OtherHost, false, CertificateProblem::OtherHost},
        {"self-signed", TlsFront::Certificate::SelfSigned, false, CertificateProblem::UnknownIssuer},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TlsFront front(row.certificate);
        ASSERT_TRUE(front.Started()) << front.Output().toStdString();
        // Serves a text/plain body at client/version for the request below.
        front.Put(QStringLiteral("client/version"), "1.0.0.0#https://x/y.run", "text/plain");
        Outcome outcome;
        HttpRequest request(front.Url("client/version"), nullptr, 0, outcome.Completion());
        ASSERT_GT(request.Post(), 0);
        ASSERT_TRUE(outcome.Arrived());
        EXPECT_EQ(outcome.ok, row.ok) << outcome.reply;
        // The lookup uses another path on the same server, so the recorded problem belongs to the
        // server's address, not to the path fetched.
        EXPECT_EQ(LastCertificateProblem(front.Url("anything")), row.problem);
    }
}

} // namespace
