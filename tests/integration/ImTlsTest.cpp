#include "ImRecorder.h"
#include "ImServer.h"
#include "TestCertificates.h"
#include "im/SDKInstance.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

#include <gtest/gtest.h>

// The IM channel over TLS, in a process of its own (the library takes its service's address once
// per process): a school's service whose certificate its own authority issued.
namespace {

constexpr const char* kAppKey = "5d1e8a9c3f7b40e2a6c4d0b9e8f71a23";

QSslConfiguration ServerTls(const TestCertificates::Pair& pair)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(pair.certificate));
    tls.setPrivateKey(QSslKey(pair.key, QSsl::Ec));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

// The store the environment names (SSL_CERT_FILE) is trusted, and a certificate no authority of it
// vouches for is not: that sign-in never reaches the service.
TEST(ImChannelOverTls, TrustsTheStoreTheEnvironmentNamesAndNoOtherCertificate)
{
    const TestCertificates::TrustedAuthority trusted;
    const TestCertificates::Pair school =
        TestCertificates::Issue(QStringLiteral("127.0.0.1"), -1, 30, &TestCertificates::Authority());
    const TestCertificates::Pair stranger =
        TestCertificates::Issue(QStringLiteral("127.0.0.1"), -1, 30, nullptr);
    int signIns = 0;
    ImServer server(
        [&signIns](const QString&, const QString& account, const QString& token) {
            ++signIns;
            return token == "good-" + account ? 200 : 302;
        },
        ServerTls(school));
    ASSERT_TRUE(server.Listen());
    ASSERT_TRUE(server.Url().startsWith(QStringLiteral("wss://")));
    const QJsonObject config{{"app_key", kAppKey},
                             {"server_address", server.Url()},
                             {"global_config", QJsonObject{{"handshake_timeout_ms", 3000}}}};
    ASSERT_TRUE(nim::SDKInstance::Get().Init(
        EXAMORA_APP_DIR "/", "Examora", QJsonDocument(config).toJson(QJsonDocument::Compact).toStdString()));

    ImRecorder seen;
    ASSERT_TRUE(seen.StartLogin(kAppKey, "alice", "good-alice"));
    EXPECT_EQ(seen.FinalLoginCode(), 200);
    EXPECT_EQ(server.LiveSessions(QStringLiteral("alice")), 1);
    EXPECT_EQ(seen.Logout(3), 200);

    server.SetTls(ServerTls(stranger));
    ASSERT_TRUE(seen.StartLogin(kAppKey, "alice", "good-alice"));
    EXPECT_EQ(seen.FinalLoginCode(), 408);
    EXPECT_EQ(signIns, 1) << "the sign-in went to a service the client cannot trust";
    EXPECT_EQ(seen.Logout(3), 200);
}

} // namespace
