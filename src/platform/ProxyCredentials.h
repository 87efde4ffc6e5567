#pragma once

#include <QString>

#include <optional>

// The names and passwords that a school's proxies asked for, by proxy host, for this run: every
// channel's proxy address carries them (ProxyChoice::For). The student gives them once (the pages'
// first request meets the proxy's 407); they are kept in the keyring like passwords, under
// KeyringKey(host).
namespace ProxyCredentials {

struct Login
{
    QString user;
    QString password;
};

void Set(const QString& host, const Login& login);
[[nodiscard]] std::optional<Login> Get(const QString& host);
void Forget(const QString& host);

// The keyring entry of a proxy host's login.
[[nodiscard]] QString KeyringKey(const QString& host);

} // namespace ProxyCredentials
