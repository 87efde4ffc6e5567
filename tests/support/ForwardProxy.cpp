#include "ForwardProxy.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace {

bool SendText(int socket, const std::string& text)
{
    return LoopbackListener::SendAll(socket, text.data(), text.size());
}

// A connection to host:port when host is a loopback address, or a name of the reserved .example
// domain (the service's own names, which the test's service answers on loopback); -1 otherwise.
int ConnectLoopback(const std::string& host, int port)
{
    in_addr address{};
    const std::string numeric =
        host == "localhost" || host.ends_with(".example") ? std::string("127.0.0.1") : host;
    if (::inet_pton(AF_INET, numeric.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != 127 ||
        port <= 0 || port > 65535) {
        return -1;
    }
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr = address;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    if (socket < 0 || ::connect(socket, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0) {
        if (socket >= 0) {
            ::close(socket);
        }
        return -1;
    }
    return socket;
}

// "host:port" split; port defaults to fallback.
std::pair<std::string, int> HostAndPort(const std::string& authority, int fallback)
{
    // rfind takes the last colon, so "host:8443" gives ("host", 8443). A port that is not a number
    // becomes 0 through atoi, which ConnectLoopback then refuses.
    const auto colon = authority.rfind(':');
    if (colon == std::string::npos) {
        return {authority, fallback};
    }
    return {authority.substr(0, colon), std::atoi(authority.c_str() + colon + 1)};
}

} // namespace

// An empty user turns authentication off: m_credentials stays empty and Serve skips the 407 check.
ForwardProxy::ForwardProxy(const std::string& user, const std::string& password)
    : m_credentials(user.empty() ? std::string() : user + ":" + password)
    , m_listener([this](int client) { Serve(client); })
{
}

std::string ForwardProxy::Address() const
{
    return "http://127.0.0.1:" + std::to_string(m_listener.Port());
}

std::vector<std::string> ForwardProxy::Carried() const
{
    const std::lock_guard lock(m_mutex);
    return m_carried;
}

void ForwardProxy::Serve(int client)
{
    // The request's head.
    std::string data;
    char buffer[16384];
    std::size_t headEnd = std::string::npos;
    // Reads until the blank line that ends the head, polling in 20 ms steps so a stopping listener
    // is noticed. A head over 64 KiB, a closed peer or a read error drops the connection without
    // an answer. Bytes past the head that were already read stay in data and are forwarded later.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        pollfd readable{client, POLLIN, 0};
        if (m_listener.Stopping() || data.size() > 65536) {
            return;
        }
        if (::poll(&readable, 1, 20) <= 0) {
            continue;
        }
        const ssize_t received = ::recv(client, buffer, sizeof(buffer), 0);
        if (received <= 0) {
            return;
        }
        data.append(buffer, static_cast<std::size_t>(received));
    }
    std::istringstream head(data.substr(0, headEnd));
    std::string method;
    std::string target;
    std::string version;
    head >> method >> target >> version;
    std::string line;
    // Discards the rest of the request line so the loop below sees only header lines.
    std::getline(head, line);
    std::string authorization;
    while (std::getline(head, line)) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Header names match case-insensitively, but the value keeps its case. Leading spaces and
        // a trailing CR or spaces are cut, so it compares exactly against "Basic " followed by the
        // Base64 of user:password.
        if (lower.starts_with("proxy-authorization:")) {
            authorization = line.substr(line.find(':') + 1);
            authorization.erase(0, authorization.find_first_not_of(' '));
            authorization.erase(authorization.find_last_not_of("\r ") + 1);
        }
    }
    if (!m_credentials.empty() &&
        authorization != "Basic " + QByteArray::fromStdString(m_credentials).toBase64().toStdString()) {
        ++m_refused;
        SendText(client, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                         "realm=\"school\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    int upstream = -1;
    std::string forward;
    if (method == "CONNECT") {
        const auto [host, port] = HostAndPort(target, 443);
        upstream = ConnectLoopback(host, port);
        // The 200 goes out only after the upstream connection succeeds; otherwise upstream stays
        // -1 and the 502 below answers.
        if (upstream >= 0 && !SendText(client, "HTTP/1.1 200 Connection established\r\n\r\n")) {
            ::close(upstream);
            return;
        }
        // Bytes that arrived together with the CONNECT head are sent upstream first, once the
        // tunnel is open.
        forward = data.substr(headEnd + 4);
    } else if (target.starts_with("http://")) {
        const auto slash = target.find('/', 7);
        const std::string authority =
            target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
        const auto [host, port] = HostAndPort(authority, 80);
        upstream = ConnectLoopback(host, port);
        // The request as the server takes it: its path alone, and one request a connection (the
        // server's answer then says so, and the client asks the next one anew).
        forward = method + " " + (slash == std::string::npos ? std::string("/") : target.substr(slash)) +
                  " " + version + "\r\nConnection: close\r\n";
        std::istringstream lines(data.substr(0, headEnd));
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            std::string name = line.substr(0, line.find(':'));
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // Connection-related headers are dropped because the added Connection: close replaces
            // them, and Proxy-Authorization is dropped so the server never receives the proxy
            // credentials.
            if (name != "connection" && name != "proxy-connection" && name != "keep-alive" &&
                name != "proxy-authorization") {
                forward += line + "\r\n";
            }
        }
        forward += "\r\n" + data.substr(headEnd + 4);
    }
    if (upstream < 0) {
        SendText(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        // Recorded only once an upstream is connected, so refused and 502 requests never appear in
        // Carried.
        m_carried.push_back(method + " " + target);
    }
    if (!SendText(upstream, forward)) {
        ::close(upstream);
        return;
    }
    // Both ways until either side closes.
    pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    while (!m_listener.Stopping()) {
        if (::poll(ends, 2, 20) <= 0) {
            continue;
        }
        bool closed = false;
        for (int side = 0; side < 2; ++side) {
            // POLLHUP and POLLERR are read as well, so a side that closed yields a recv of 0 and
            // ends the relay. Data moves to the other side in chunks of up to the buffer size.
            if ((ends[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t received = ::recv(ends[side].fd, buffer, sizeof(buffer), 0);
            if (received <= 0 ||
                !LoopbackListener::SendAll(ends[1 - side].fd, buffer, static_cast<std::size_t>(received))) {
                closed = true;
            }
        }
        if (closed) {
            break;
        }
    }
    ::close(upstream);
}
