#include "TlsFront.h"

#include "TestCertificates.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace std::chrono_literals;

TlsFront::TlsFront(Certificate certificate)
{
    const TestCertificates::Pair& authority = TestCertificates::Authority();
    const QString host = QStringLiteral("127.0.0.1");
    TestCertificates::Pair serving;
    switch (certificate) {
    case Certificate::SelfSigned:
        // Self-signed, valid from a day ago to two days ahead.
        serving = TestCertificates::Issue(host, -1, 2, nullptr);
        break;
    case Certificate::Trusted:
        serving = TestCertificates::Issue(host, -1, 30, &authority);
        break;
    case Certificate::Expired:
        // Valid from 100 to 10 days ago, so it is already expired.
        serving = TestCertificates::Issue(host, -100, -10, &authority);
        break;
    case Certificate::OtherHost:
        serving = TestCertificates::Issue(QStringLiteral("other.orva.example"), -1, 30, &authority);
        break;
    }
    m_keys.Write("cert.pem", serving.certificate);
    m_keys.Write("key.pem", serving.key);
    // s_server -HTTP resolves request paths against its working directory, which is m_root.
    m_server.setWorkingDirectory(m_root.Path());
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the system pick a free port, which the ACCEPT line then reports.
    m_server.start(QStringLiteral("openssl"),
                   {"s_server", "-accept", "127.0.0.1:0", "-cert", m_keys.File("cert.pem"), "-key",
                    m_keys.File("key.pem"), "-HTTP"});
    static const QRegularExpression accept(QStringLiteral("ACCEPT 127\\.0\\.0\\.1:(\\d+)"));
    TestSupport::WaitFor(
        [&] {
            // Output is accumulated because the ACCEPT line may arrive in pieces across reads.
            m_server.waitForReadyRead(10);
            m_output += QString::fromLocal8Bit(m_server.readAll());
            // With no match, the capture is empty and toInt gives 0, so polling goes on.
            m_port = accept.match(m_output).captured(1).toInt();
            return m_port > 0 || m_server.state() == QProcess::NotRunning;
        },
        20s);
}

TlsFront::~TlsFront()
{
    // Killed and waited for up to five seconds, so the server does not outlive the object.
    m_server.kill();
    m_server.waitForFinished(5000);
}

void TlsFront::Put(const QString& path, const QByteArray& content, const QByteArray& contentType)
{
    // The file holds the whole response; Content-Length is the content size, so five bytes give
    // "Content-Length: 5".
    QDir().mkpath(QFileInfo(m_root.File(path)).absolutePath());
    // s_server -HTTP sends the file as it is, head and all.
    m_root.Write(path, "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: " +
                           QByteArray::number(content.size()) + "\r\nConnection: close\r\n\r\n" + content);
}

std::string TlsFront::Url(const std::string& path) const
{
    // With m_port still 0, the address names port 0.
    return "https://127.0.0.1:" + std::to_string(m_port) + "/" + path;
}
