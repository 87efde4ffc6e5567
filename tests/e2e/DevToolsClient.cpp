/*
 * Drives a browser's remote debugging endpoint on the local port m_port for end-to-end tests. Page
 * reads the HTTP target list, Evaluate sends one Runtime.evaluate call over a WebSocket to the
 * chosen target, and WaitForPage polls Evaluate until the loaded document's address is accepted.
 * Each call opens its own connections, so only the port is shared.
 */
#include "DevToolsClient.h"

#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QWebSocket>

using TestSupport::WaitFor;
using namespace std::chrono_literals;

// Listening on port 0 lets the system choose an unused port; the server closes on return, leaving
// that number for the caller.
int DevToolsClient::FreePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

std::pair<QString, QString> DevToolsClient::Page()
{
    QNetworkAccessManager network;
    QNetworkReply* reply =
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/json").arg(m_port))));
    // Parenting the reply to the manager deletes it when the manager leaves scope.
    reply->setParent(&network);
    WaitFor([&] { return reply->isFinished(); }, 5s);
    if (reply->error() != QNetworkReply::NoError) {
        return {};
    }
    // The first target of type page wins, giving its socket URL and address; no such target yields
    // two empty strings.
    for (const QJsonValueConstRef page : QJsonDocument::fromJson(reply->readAll()).array()) {
        if (page[QLatin1String("type")].toString() == QLatin1String("page")) {
            return {page[QLatin1String("webSocketDebuggerUrl")].toString(),
                    page[QLatin1String("url")].toString()};
        }
    }
    return {};
}

QString DevToolsClient::PageUrl()
{
    return Page().second;
}

QJsonValue DevToolsClient::Evaluate(const QString& expression)
{
    const QString socketUrl = Page().first;
    if (socketUrl.isEmpty()) {
        return {};
    }
    QWebSocket socket;
    QJsonValue result;
    bool answered = false;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        // Only the reply to request id 1 is kept, so other messages on the socket are ignored.
        if (message[QLatin1String("id")].toInt() == 1) {
            result = message[QLatin1String("result")][QLatin1String("result")][QLatin1String("value")];
            answered = true;
        }
    });
    socket.open(QUrl(socketUrl));
    if (!WaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5s)) {
        return {};
    }
    const QJsonObject call{
        {"id", 1},
        {"method", "Runtime.evaluate"},
        {"params", QJsonObject{{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}}};
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact)));
    // Without an answer the result stays null, as it does after a missing target or failed
    // connect.
    WaitFor([&] { return answered; }, 10s);
    socket.close();
    return result;
}

bool DevToolsClient::WaitForPage(const std::function<bool(const QString&)>& accept, int timeoutMs, int pollMs)
{
    // The target list shows an address as soon as its navigation starts, while scripts still run in
    // the document before it: the document itself says where it is and whether it has loaded.
    const QString loaded = QStringLiteral("document.readyState === 'complete' ? location.href : ''");
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        // Both a still-loading document and a failed Evaluate give an empty string here, so either
        // one just means another poll.
        const QString url = Evaluate(loaded).toString();
        if (!url.isEmpty() && accept(url)) {
            return true;
        }
        // The condition is never true, so this waits the full pollMs.
        WaitFor([] { return false; }, std::chrono::milliseconds(pollMs));
    }
    return false;
}
