/*
 * Runs the local service binary as a child process, reads its merged output until it prints a
 * ready line with its HTTP and IM addresses, and stops it when the object goes. Output builds up
 * in m_output across Start and Output, so nothing read while waiting is lost. SignInElsewhere uses
 * the IM address that a successful Start captured.
 */
#include "LocalServiceProcess.h"

#include "TestSupport.h"
#include "service/ReplyReader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QWebSocket>

LocalServiceProcess::~LocalServiceProcess()
{
    Stop();
}

bool LocalServiceProcess::Start(const QString& dbPath, const QStringList& arguments)
{
    // Errors and the ready line land in one buffer.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the service take free ports, which it then reports.
    m_process.start(QStringLiteral(EXAMORA_LOCALSERVICE),
                    QStringList{"--http-port", "0", "--im-port", "0", "--db", dbPath} + arguments);
    static const QRegularExpression ready(QStringLiteral(R"(^ready (http://\S+) (ws://\S+)$)"),
                                          QRegularExpression::MultilineOption);
    QRegularExpressionMatch match;
    // Waiting ends on the ready line or on the process exiting; an exit leaves no match, so Start
    // returns false.
    const bool started = TestSupport::WaitFor([&] {
        match = ready.match(QString::fromUtf8(m_output += m_process.readAll()));
        return match.hasMatch() || m_process.state() == QProcess::NotRunning;
    });
    if (!started || !match.hasMatch()) {
        return false;
    }
    m_baseUrl = match.captured(1).toStdString();
    m_imUrl = match.captured(2);
    return true;
}

bool LocalServiceProcess::Stop()
{
    if (m_process.state() == QProcess::NotRunning) {
        return true;
    }
    m_process.terminate();
    // After 10 s it is killed, and Stop reports false.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
        return false;
    }
    // True only for a normal exit with code 0.
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QString LocalServiceProcess::Output()
{
    m_output += m_process.readAll();
    return QString::fromUtf8(m_output);
}

std::unique_ptr<QWebSocket> LocalServiceProcess::SignInElsewhere(const LoginReply& reply) const
{
    auto socket = std::make_unique<QWebSocket>();
    socket->open(QUrl(m_imUrl));
    if (!TestSupport::WaitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; })) {
        return nullptr;
    }
    socket->sendTextMessage(QJsonDocument(QJsonObject{{"type", "login"},
                                                      {"app_key", QString::fromStdString(reply.appKey)},
                                                      {"account", QString::fromStdString(reply.account)},
                                                      {"token", QString::fromStdString(reply.token)}})
                                .toJson(QJsonDocument::Compact));
    // The caller owns the socket, which stays open while they hold it.
    return socket;
}
