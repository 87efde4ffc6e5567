#include "platform/DesktopProxy.h"

#include <QUrl>

#include <proxy.h>

#include <chrono>
#include <map>
#include <mutex>
#include <utility>

namespace DesktopProxy {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kKeptFor{60};

// libproxy's first answer that every channel can take: an http proxy or a direct connection.
std::string FirstUsable(char** proxies)
{
    for (char** proxy = proxies; proxy != nullptr && *proxy != nullptr; ++proxy) {
        const QUrl answer(QString::fromUtf8(*proxy));
        if (answer.scheme() == QLatin1String("direct")) {
            return {};
        }
        if (answer.scheme() == QLatin1String("http") && !answer.host().isEmpty()) {
            QUrl proxyAddress;
            proxyAddress.setScheme(QStringLiteral("http"));
            proxyAddress.setHost(answer.host());
            proxyAddress.setPort(answer.port(8080));
            return proxyAddress.toString(QUrl::FullyEncoded).toStdString();
        }
    }
    return {};
}

class Lookup
{
public:
    static Lookup& Get()
    {
        // Never destroyed: a lookup may still run on another thread while the process ends.
        static Lookup& lookup = *new Lookup;
        return lookup;
    }

    std::string For(const std::string& address)
    {
        // The origin alone: a PAC script has no business with paths, which may carry ids.
        QUrl url =
            QUrl(QString::fromStdString(address))
                .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        if (url.scheme() == QLatin1String("ws") || url.scheme() == QLatin1String("wss")) {
            url.setScheme(url.scheme() == QLatin1String("ws") ? QStringLiteral("http")
                                                              : QStringLiteral("https"));
        }
        url.setPath(QStringLiteral("/"));
        const std::string origin = url.toString(QUrl::FullyEncoded).toStdString();
        {
            const std::lock_guard lock(m_mutex);
            const auto kept = m_answers.find(origin);
            if (kept != m_answers.end() && Clock::now() - kept->second.second < kKeptFor) {
                return kept->second.first;
            }
            if (m_factory == nullptr) {
                m_factory = px_proxy_factory_new();
            }
        }
        // Asked without the lock: a PAC file may take a while, and libproxy is safe across threads.
        char** proxies =
            m_factory != nullptr ? px_proxy_factory_get_proxies(m_factory, origin.c_str()) : nullptr;
        std::string answer = FirstUsable(proxies);
        if (proxies != nullptr) {
            px_proxy_factory_free_proxies(proxies);
        }
        const std::lock_guard lock(m_mutex);
        m_answers[origin] = {answer, Clock::now()};
        return answer;
    }

private:
    std::mutex m_mutex;
    pxProxyFactory* m_factory = nullptr;
    std::map<std::string, std::pair<std::string, Clock::time_point>> m_answers;
};

// Whether a desktop whose settings libproxy reads runs this session. Without one, libproxy would
// answer from the environment alone, which ProxyChoice has read already: its modules (a
// JavaScript engine for PAC files among them) are then not loaded at all.
bool DesktopSession()
{
    for (const char* name :
         {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"}) {
        if (!qEnvironmentVariableIsEmpty(name)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string For(const std::string& address)
{
    static const bool desktop = DesktopSession();
    return desktop ? Lookup::Get().For(address) : std::string();
}

} // namespace DesktopProxy
