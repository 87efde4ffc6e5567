#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

class QWebSocket;
struct LoginReply;

// The local service as its own process for one test suite: started on free ports with a fresh
// database, stopped (SIGTERM, then kill) when the object goes.
class LocalServiceProcess
{
public:
    // The account every fresh database holds.
    static constexpr const char* kDemoMobile = "13800000000";
    static constexpr const char* kDemoPassword = "examora123";

    LocalServiceProcess() = default;
    ~LocalServiceProcess();
    LocalServiceProcess(const LocalServiceProcess&) = delete;
    LocalServiceProcess& operator=(const LocalServiceProcess&) = delete;

    // Starts the service with the database at dbPath and any further arguments, and waits until
    // it reports its addresses. False (with its output in Output()) when it does not start.
    bool Start(const QString& dbPath, const QStringList& arguments = {});
    // Ends it with SIGTERM; true when it ended by itself (with 0) within 10 s, else it is killed.
    bool Stop();

    // "http://127.0.0.1:N/" and "ws://127.0.0.1:M/".
    [[nodiscard]] const std::string& BaseUrl() const { return m_baseUrl; }
    [[nodiscard]] const QString& ImUrl() const { return m_imUrl; }
    [[nodiscard]] QString Output();
    [[nodiscard]] qint64 ProcessId() const { return m_process.processId(); }

    // Signs reply's account in on the IM service over a connection of its own, as the client on
    // another machine does after its sign-in there: the account's session elsewhere is kicked out.
    // Keep the socket open while that matters; null when it does not connect.
    [[nodiscard]] std::unique_ptr<QWebSocket> SignInElsewhere(const LoginReply& reply) const;

private:
    QProcess m_process;
    QByteArray m_output;
    std::string m_baseUrl;
    QString m_imUrl;
};
