#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>

// Which proxy a connection to an address goes through, the one decision for every channel (the
// pages, the HTTP transport, the installer's download, the IM channel, the audio player). The
// environment comes first, as for every other Linux program: http_proxy for http, https_proxy
// (or HTTPS_PROXY) for https, all_proxy (or ALL_PROXY) for both, and no_proxy (or NO_PROXY) for
// the hosts reached directly. Upper-case HTTP_PROXY is not read: a CGI program's environment sets
// it from a request's "Proxy:" header.
namespace ProxyChoice {

// What the environment of a process holds, by variable name (empty when unset).
using Environment = std::function<QByteArray(const char* name)>;

// The process's own environment.
[[nodiscard]] QByteArray ProcessEnvironment(const char* name);

// The proxy for address as "http://[user:password@]host:port", or an empty text for a direct
// connection (also for an address that is neither http nor https).
[[nodiscard]] std::string For(const std::string& address,
                              const Environment& environment = &ProcessEnvironment);

// Whether host (no port, IPv6 without brackets) is one that no_proxy's list reaches directly: "*",
// the host itself, or a domain it is in ("example.org" and ".example.org" both take
// "a.example.org"), case aside; entries may carry a port, which is not compared.
[[nodiscard]] bool Bypassed(const QString& host, const QByteArray& noProxy);

} // namespace ProxyChoice
