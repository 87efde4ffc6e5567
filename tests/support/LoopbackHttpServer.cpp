/*
 * Serves one HTTP request per connection. Serve, run on the listener's thread for that connection,
 * reads up to the blank line that ends the headers, parses the request line and headers, reads
 * Content-Length bytes of body, records the request under the mutex, then writes the handler's
 * Response with its delay, drop, stall or missing length. Every reply carries Connection: close.
 * Each wait polls the listener's stop flag, so destroying the server ends every connection thread.
 */
#include "LoopbackHttpServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>

namespace {

std::string Lower(std::string text)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    const auto last = text.find_last_not_of(" \t\r");
    // An all-blank text gives an empty string.
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler, const std::string& address)
    : m_handler(std::move(handler))
    , m_listener([this](int connection) { Serve(connection); }, address)
{
}

LoopbackHttpServer::LoopbackHttpServer(std::string body, std::size_t stallAfter)
    : LoopbackHttpServer([body = std::move(body), stallAfter](const Request&) {
        Response response;
        response.body = body;
        response.stallAfter = stallAfter;
        return response;
    })
{
}

std::string LoopbackHttpServer::Url(const std::string& path) const
{
    return "http://" + m_listener.Address() + ":" + std::to_string(m_listener.Port()) + "/" + path;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::Requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

bool LoopbackHttpServer::Wait(int milliseconds) const
{
    // Checks every 5 ms; true after the full time, false as soon as the listener is stopping. Zero
    // milliseconds only reports whether it is stopping.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        if (m_listener.Stopping()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !m_listener.Stopping();
}

void LoopbackHttpServer::Serve(int connection)
{
    std::string data;
    char buffer[4096];
    std::size_t headerEnd = std::string::npos;
    // Polls in 20 ms slices so that a stop is noticed, and appends one recv; false on close, error
    // or stop.
    auto receive = [&] {
        pollfd readable{connection, POLLIN, 0};
        while (!m_listener.Stopping()) {
            if (::poll(&readable, 1, 20) > 0) {
                const ssize_t received = ::recv(connection, buffer, sizeof(buffer), 0);
                if (received <= 0) {
                    return false;
                }
                data.append(buffer, static_cast<std::size_t>(received));
                return true;
            }
        }
        return false;
    };
    // data may already hold body bytes past the headers.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (!receive()) {
            return;
        }
    }
    Request request;
    std::istringstream head(data.substr(0, headerEnd));
    std::string line;
    std::getline(head, line);
    std::istringstream requestLine(line);
    // Only the method and target are kept; the version is ignored.
    requestLine >> request.method >> request.target;
    while (std::getline(head, line)) {
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            // getline leaves a "\r" that Trim removes: "Content-Length: 12\r" gives
            // "content-length" = "12".
            request.headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
        }
    }
    // Without Content-Length the body is empty.
    const std::size_t length =
        request.headers.count("content-length") != 0 ? std::stoul(request.headers["content-length"]) : 0;
    // The 4 skips "\r\n\r\n": headers ending at 100 with length 20 need 124 bytes.
    while (data.size() < headerEnd + 4 + length) {
        if (!receive()) {
            return;
        }
    }
    request.body = data.substr(headerEnd + 4, length);
    {
        const std::lock_guard lock(m_mutex);
        // Recorded before the handler runs, so Requests() lists it even when the reply is delayed
        // or dropped.
        m_requests.push_back(request);
    }
    const Response response = m_handler(request);
    if (!Wait(response.delayMs)) {
        return;
    }
    if (response.drop) {
        return;
    }
    // The reason phrase is always "Status", and extra headers are copied as given.
    const std::string header =
        "HTTP/1.1 " + std::to_string(response.status) + " Status\r\nContent-Type: " + response.contentType +
        "\r\n" + response.headers +
        (response.noLength ? std::string()
                           : "Content-Length: " + std::to_string(response.body.size()) + "\r\n") +
        "Connection: close\r\n\r\n";
    // A 1000-byte body with stallAfter 100 sends the header and the first 100 bytes.
    const std::size_t sent = std::min(response.stallAfter, response.body.size());
    if (!LoopbackListener::SendAll(connection, header.data(), header.size()) ||
        !LoopbackListener::SendAll(connection, response.body.data(), sent)) {
        return;
    }
    // Holds the connection open until the server stops; with closeAfterStall it returns at once,
    // and the listener closes the connection.
    while (sent < response.body.size() && !response.closeAfterStall && Wait(10)) { }
}
