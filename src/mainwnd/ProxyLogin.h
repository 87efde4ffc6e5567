#pragma once

#include <QString>

class QAuthenticator;

// Answers a proxy's request for a login (407) on the pages' behalf: with the login of the proxy
// decision when it has one, else the one the student gave in this run or kept in the keyring, else
// it asks the student (CProxyLoginForm) over the main window. A login the proxy turns away is asked for
// again, saying so; the answer is kept for every channel (ProxyCredentials) and in the keyring.
namespace ProxyLogin {

// True when the authenticator got a login; false when the student cancelled (the page then fails
// with the proxy's refusal, which the error page names).
bool Answer(const QString& address, const QString& proxyHost, QAuthenticator* authenticator);

// How long after a login was offered a new request for the same proxy means it was refused.
inline constexpr int kRefusedWithinMs = 20000;

} // namespace ProxyLogin
