#include "TlsFront.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace std::chrono_literals;

TlsFront::TlsFront()
{
    QProcess request;
    request.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                   "-keyout", m_keys.File("key.pem"), "-out", m_keys.File("cert.pem"), "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (!request.waitForFinished(30000) || request.exitCode() != 0) {
        m_output = QString::fromLocal8Bit(request.readAllStandardError());
        return;
    }
    m_server.setWorkingDirectory(m_root.Path());
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(QStringLiteral("openssl"),
                   {"s_server", "-accept", "127.0.0.1:0", "-cert", m_keys.File("cert.pem"), "-key",
                    m_keys.File("key.pem"), "-HTTP"});
    static const QRegularExpression accept(QStringLiteral("ACCEPT 127\\.0\\.0\\.1:(\\d+)"));
    TestSupport::WaitFor(
        [&] {
            m_server.waitForReadyRead(10);
            m_output += QString::fromLocal8Bit(m_server.readAll());
            m_port = accept.match(m_output).captured(1).toInt();
            return m_port > 0 || m_server.state() == QProcess::NotRunning;
        },
        20s);
}

TlsFront::~TlsFront()
{
    m_server.kill();
    m_server.waitForFinished(5000);
}

void TlsFront::Put(const QString& path, const QByteArray& content, const QByteArray& contentType)
{
    QDir().mkpath(QFileInfo(m_root.File(path)).absolutePath());
    // s_server -HTTP sends the file as it is, head and all.
    m_root.Write(path, "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: " +
                           QByteArray::number(content.size()) + "\r\nConnection: close\r\n\r\n" + content);
}

std::string TlsFront::Url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + "/" + path;
}
