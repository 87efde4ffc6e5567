#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

// Which proxy a connection to an address goes through, the one decision for every channel (the
// pages, the HTTP transport, the installer's download, the IM channel, the audio player). The
// environment comes first, as for every other Linux program: http_proxy for http, https_proxy
// (or HTTPS_PROXY) for https, all_proxy (or ALL_PROXY) for both, and no_proxy (or NO_PROXY) for
// the hosts reached directly. Upper-case HTTP_PROXY is not read: a CGI program's environment sets
// it from a request's "Proxy:" header. Without a setting for the address's scheme there, the
// desktop decides (DesktopProxy: GNOME's or KDE's settings, a PAC file, WPAD).
namespace ProxyChoice {

// What the environment of a process holds, by variable name (empty when unset).
using Environment = std::function<QByteArray(const char* name)>;

// The process's own environment.
[[nodiscard]] QByteArray ProcessEnvironment(const char* name);

// The desktop's answer for an address, in For's form.
using Desktop = std::function<std::string(const std::string& address)>;

// The proxy for address as "http://[user:password@]host:port", or an empty text for a direct
// connection (also for an address that is neither http(s) nor ws(s)). May take a moment the first
// time an origin is asked (a PAC file): never on the UI thread.
[[nodiscard]] std::string For(const std::string& address);

// For's decision on a given environment and desktop.
[[nodiscard]] std::string Decide(const std::string& address, const Environment& environment,
                                 const Desktop& desktop);

// Whether the environment sets a proxy at all (then the desktop's settings are not read).
[[nodiscard]] bool EnvironmentSetsAProxy(const Environment& environment);

// The environment's decision as the web engine's switches: "--proxy-server=http=H:P;https=H:P"
// and "--proxy-bypass-list=..." (no_proxy's hosts and their subdomains); none when the
// environment sets no proxy, and the engine then reads the desktop's settings itself. The
// engine takes no credentials here: it asks for them (WebPage answers with the decision's).
[[nodiscard]] QStringList EngineSwitches(const Environment& environment);

// Whether host (no port, IPv6 without brackets) is one that no_proxy's list reaches directly: "*",
// the host itself, or a domain it is in ("example.org" and ".example.org" both take
// "a.example.org"), case aside; entries may carry a port, which is not compared.
[[nodiscard]] bool Bypassed(const QString& host, const QByteArray& noProxy);

} // namespace ProxyChoice
