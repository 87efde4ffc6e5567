/*
 * Answers a proxy's 407 with the first login it finds, in this order: the one in the proxy
 * decision's address, the one held for this run in ProxyCredentials, the keyring's, and finally
 * the student's answer in the login form. Offer fills the authenticator and stamps the time for
 * that host in a process-wide map. A second request for the same host within kRefusedWithinMs
 * counts as a refusal; that skips every stored login and goes straight to the form. A login the
 * student types is kept for the run and written to the keyring on the keyring worker's thread,
 * without waiting. Hosts are keyed in lower case throughout.
 */
#include "mainwnd/ProxyLogin.h"

#include "diag/Log.h"
#include "diag/LogMask.h"
#include "dialogs/ProxyLoginForm.h"
#include "mainwnd/MainForm.h"
#include "platform/JsonReader.h"
#include "platform/Keyring.h"
#include "platform/KeyringWorker.h"
#include "platform/ProxyChoice.h"
#include "platform/ProxyCredentials.h"
#include "ui/WindowHandle.h"

#include <QAuthenticator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>

#include <json/json.h>

#include <map>
#include <optional>

namespace ProxyLogin {

namespace {

// When a login was last offered to each proxy host, for telling a refusal from a first request.
std::map<QString, QElapsedTimer>& Offered()
{
    // Made on first use and kept for the whole process; each proxy host has a single lower-cased
    // entry.
    static std::map<QString, QElapsedTimer> offered;
    return offered;
}

void Offer(const QString& host, const ProxyCredentials::Login& login, QAuthenticator* authenticator)
{
    authenticator->setUser(login.user);
    authenticator->setPassword(login.password);
    Offered()[host.toLower()].start();
}

bool OfferedLately(const QString& host)
{
    const auto found = Offered().find(host.toLower());
    // A host never offered, or offered more than kRefusedWithinMs ago, counts as a first request:
    // 25 s after an offer gives false, 5 s gives true.
    return found != Offered().end() && found->second.isValid() && found->second.elapsed() < kRefusedWithinMs;
}

// The login kept in the keyring for host, read on the keyring's thread while this one waits (at
// most 2 s: a keyring that does not answer leaves the student to type it).
std::optional<ProxyCredentials::Login> FromKeyring(const QString& host)
{
    QEventLoop loop;
    std::optional<ProxyCredentials::Login> login;
    bool answered = false;
    const bool posted = KeyringWorker::Instance().Run<Keyring::Result>(
        [key = ProxyCredentials::KeyringKey(host)] { return Keyring::Read(key, 2000); }, &loop,
        [&](const Keyring::Result& result) {
            answered = true;
            if (result.status == Keyring::Status::Ok) {
                const std::optional<Json::Value> value = JsonReader::Parse(result.secret.toStdString());
                if (value.has_value()) {
                    login = ProxyCredentials::Login{
                        QString::fromStdString(JsonReader::TextOf(*value, "user")),
                        QString::fromStdString(JsonReader::TextOf(*value, "password"))};
                }
            }
            loop.quit();
        });
    // A task the worker did not take leaves no answer to wait for.
    if (!posted) {
        return std::nullopt;
    }
    // The timer caps the wait at 2.5 s, half a second past the keyring's own limit. The callback
    // may already have run, and its quit before exec would not end the loop, so exec is skipped in
    // that case.
    QTimer::singleShot(2500, &loop, &QEventLoop::quit);
    if (!answered) {
        loop.exec();
    }
    // A stored login with an empty user counts as none, so the form asks instead.
    if (login.has_value() && login->user.isEmpty()) {
        return std::nullopt;
    }
    return login;
}

void ToKeyring(const QString& host, const ProxyCredentials::Login& login)
{
    Json::Value value(Json::objectValue);
    value["user"] = login.user.toStdString();
    value["password"] = login.password.toStdString();
    const QString secret = QString::fromStdString(JsonReader::Compact(value));
    static QObject context;
    static_cast<void>(KeyringWorker::Instance().Run<Keyring::Result>(
        [key = ProxyCredentials::KeyringKey(host), secret] { return Keyring::Write(key, secret); }, &context,
        [host](const Keyring::Result& result) {
            if (result.status == Keyring::Status::Failed) {
                LOG_WARN << "the proxy login of " << LogMask::Cut(host.toStdString(), 256)
                         << " is not kept in the keyring: " << result.error;
            }
        }));
}

} // namespace

bool Answer(const QString& address, const QString& proxyHost, QAuthenticator* authenticator)
{
    const QString host = proxyHost.toLower();
    const bool refused = OfferedLately(host);
    // The decision's own login (the environment's proxy address may carry one), unless refused.
    const QUrl decided(QString::fromStdString(ProxyChoice::For(address.toStdString())));
    // The decision's login goes only to the proxy being asked; a decision naming another host, or
    // no user, falls through.
    if (!refused && decided.host().compare(host, Qt::CaseInsensitive) == 0 && !decided.userName().isEmpty()) {
        Offer(host, {decided.userName(QUrl::FullyDecoded), decided.password(QUrl::FullyDecoded)},
              authenticator);
        return true;
    }
    std::optional<ProxyCredentials::Login> known = ProxyCredentials::Get(host);
    if (!refused && !known.has_value()) {
        known = FromKeyring(host);
        if (known.has_value()) {
            ProxyCredentials::Set(host, *known);
        }
    }
    if (!refused && known.has_value()) {
        Offer(host, *known, authenticator);
        return true;
    }
    LOG_INFO << "the proxy " << LogMask::Cut(host.toStdString(), 256)
             << (refused ? " refused the login; asking again" : " asks for a login");
    const CMainForm* main = CMainForm::Current();
    const CProxyLoginForm::Answer answer =
        CProxyLoginForm::Ask(main != nullptr ? main->GetHWND() : WindowHandle(), proxyHost,
                             known.has_value() ? known->user : QString(), refused);
    // A cancel clears the run's login and the offer time, so the next request for this host starts
    // again from the decision and the keyring.
    if (!answer.given) {
        ProxyCredentials::Forget(host);
        Offered().erase(host);
        LOG_WARN << "no login for the proxy " << LogMask::Cut(host.toStdString(), 256)
                 << ": the student cancelled";
        return false;
    }
    const ProxyCredentials::Login login{answer.user, answer.password};
    ProxyCredentials::Set(host, login);
    ToKeyring(host, login);
    Offer(host, login, authenticator);
    return true;
}

} // namespace ProxyLogin
