/*
 * Decides which address the player may open for a page's audio by walking its redirects with HEAD
 * requests, one hop at a time. Follow drives a reused libcurl handle through the hops and keeps a
 * Walk whose space is judged by OpenSocket just before each connection is made. Progress lets the
 * caller cancel. CheckLocation later judges the place FFmpeg itself ended at. A space that
 * compares smaller is treated as more private, so a hop into a smaller space than the origin is
 * refused.
 */
#include "audio/RedirectGuard.h"

#include "audio/AddressSpace.h"
#include "platform/ProxyChoice.h"
#include "platform/SystemTrust.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <curl/curl.h>
#include <sys/socket.h>

#include <memory>

namespace {

constexpr int kMostRedirects = 8;

// Public and any value outside the switch fall through to "the internet".
const char* SpaceName(AddressSpace space)
{
    switch (space) {
    case AddressSpace::Local:
        return "this machine";
    case AddressSpace::Private:
        return "a private network";
    case AddressSpace::Public:
        break;
    }
    return "the internet";
}

// Why a hop is not taken: "a redirect from the internet to this machine (127.0.0.1)".
std::string Refusal(AddressSpace from, AddressSpace to, const std::string& host)
{
    return "a redirect from " + std::string(SpaceName(from)) + " to " + SpaceName(to) + " (" + host + ")";
}

std::string HostOf(const std::string& url)
{
    return QUrl(QString::fromStdString(url)).host(QUrl::FullyEncoded).toStdString();
}

// One walk's state, seen by the socket callback.
struct Walk
{
    // Lowered by the first hop's connection when its resolved address is more private than the
    // written host, so later hops are judged against that.
    AddressSpace origin = AddressSpace::Public;
    bool first = true;    // the address itself: its space is the origin's
    bool proxied = false; // the proxy connects, and only written addresses can be judged
    // Set together with wasRefused by OpenSocket when a connection is refused.
    AddressSpace refused = AddressSpace::Public;
    bool wasRefused = false;
    const std::function<bool()>* cancelled = nullptr;
};

// Returning CURL_SOCKET_BAD makes curl fail that connection. Walk records why, and Follow turns
// that into the refusal.
curl_socket_t OpenSocket(void* data, curlsocktype, curl_sockaddr* address)
{
    auto* walk = static_cast<Walk*>(data);
    if (!walk->proxied) {
        const AddressSpace space = AddressSpaces::Of(&address->addr);
        if (walk->first) {
            walk->origin = std::min(walk->origin, space);
        } else if (space < walk->origin) {
            walk->wasRefused = true;
            walk->refused = space;
            return CURL_SOCKET_BAD;
        }
    }
    // SOCK_CLOEXEC keeps the socket from being inherited across an exec.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int Progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* walk = static_cast<Walk*>(data);
    // The first test checks that the std::function holds a target. A nonzero return aborts the
    // transfer, so curl_easy_perform fails and the walk ends.
    return *walk->cancelled && (*walk->cancelled)() ? 1 : 0;
}

struct EasyDeleter
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

} // namespace

namespace RedirectGuard {

Outcome Follow(const std::string& url, std::chrono::milliseconds timeLimit,
               const std::function<bool()>& cancelled)
{
    // The address itself with no refusal: what callers get when the walk cannot start.
    Outcome outcome{url, {}, AddressSpace::Public};
    // Nothing is more private than this machine: an address here may lead anywhere.
    const AddressSpace written = AddressSpaces::OfHostText(HostOf(url));
    if (written == AddressSpace::Local) {
        outcome.originSpace = written;
        return outcome;
    }
    // Without a handle the address is returned unwalked and unrefused.
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    Walk walk;
    walk.origin = written;
    walk.cancelled = &cancelled;
    // Kept for the whole walk so the CAINFO string stays valid across every hop.
    const QByteArray store = SystemTrust::CertificateFile().toLocal8Bit();
    std::string hop = url;
    // redirects counts the redirects already followed.
    for (int redirects = 0;; ++redirects) {
        const std::string proxy = ProxyChoice::For(hop);
        walk.proxied = !proxy.empty();
        // A proxied first hop keeps the written host's space as the origin.
        if (walk.proxied && !walk.first) {
            // Behind a proxy the proxy resolves names: only an address written as one is judged.
            if (const AddressSpace space = AddressSpaces::OfHostText(HostOf(hop)); space < walk.origin) {
                outcome.refusal = Refusal(walk.origin, space, HostOf(hop));
                return outcome;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Time used up: the last hop reached is what gets opened.
        if (left.count() <= 0) {
            break;
        }
        CURL* handle = easy.get();
        // Clears the previous hop's options before this hop's are set.
        curl_easy_reset(handle);
        curl_easy_setopt(handle, CURLOPT_URL, hop.c_str());
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        // curl must not follow by itself, or the hops would escape OpenSocket's judgement.
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        // No signals are used for timeouts, as other threads run in this process.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
        if (!store.isEmpty()) {
            curl_easy_setopt(handle, CURLOPT_CAINFO, store.constData());
        }
        curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
        curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &walk);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &walk);
        const CURLcode result = curl_easy_perform(handle);
        // Only the first perform sets the origin. Every later connection is judged against it.
        walk.first = false;
        outcome.originSpace = walk.origin;
        if (walk.wasRefused) {
            outcome.refusal = Refusal(walk.origin, walk.refused, HostOf(hop));
            return outcome;
        }
        if (result != CURLE_OK) {
            break; // the open that follows meets the same failure and reports it
        }
        long status = 0;
        char* next = nullptr;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &next);
        // Any non-3xx answer, or a 3xx without a target, ends the walk at this hop. A 200 on hop 0
        // yields the address itself.
        if (status < 300 || status > 399 || next == nullptr) {
            break;
        }
        const QUrl target(QString::fromUtf8(next));
        if (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https")) {
            // The scheme is cut to 32 characters. An ftp target reads "a redirect to a ftp:
            // address".
            outcome.refusal = "a redirect to a " + target.scheme().left(32).toStdString() + ": address";
            return outcome;
        }
        // Eight redirects are followed. The ninth, found when redirects is 8, gives 9 > 8 and is
        // refused.
        if (redirects + 1 > kMostRedirects) {
            outcome.refusal = "more than " + std::to_string(kMostRedirects) + " redirects";
            return outcome;
        }
        // The assignment copies the text before the next curl_easy_reset.
        hop = next;
        outcome.url = hop;
    }
    return outcome;
}

std::string CheckLocation(const std::string& opened, const std::string& location, AddressSpace originSpace)
{
    // No redirect, or none that moved, cannot break the rule.
    if (location.empty() || location == opened) {
        return {};
    }
    const std::string host = HostOf(location);
    // Staying on the same host is allowed whatever its space.
    if (host == HostOf(opened)) {
        return {};
    }
    const AddressSpace space = AddressSpaces::OfHost(host);
    if (space < originSpace) {
        return Refusal(originSpace, space, host);
    }
    return {};
}

} // namespace RedirectGuard
