/*
 * Opens an IPv4 listening socket on a port the kernel picks, reads that port back, and runs Accept
 * on a thread of its own. Each accepted connection gets a thread that runs serve and then closes
 * the connection. Destruction sets the stop flag, joins the acceptor and then every connection
 * thread, and only then closes the listening socket.
 */
#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

LoopbackListener::LoopbackListener(std::function<void(int connection)> serve, const std::string& address)
    : m_serve(std::move(serve))
    , m_address(address)
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    socklen_t length = sizeof(bound);
    // The zeroed port asks the kernel for a free one, and getsockname reads it back; any failure
    // closes the socket and throws.
    if (m_socket < 0 || ::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1 ||
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) != 0 ||
        ::listen(m_socket, 64) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        if (m_socket >= 0) {
            ::close(m_socket);
        }
        throw std::runtime_error("cannot listen on " + address);
    }
    m_port = ntohs(bound.sin_port);
    m_acceptor = std::thread(&LoopbackListener::Accept, this);
}

LoopbackListener::~LoopbackListener()
{
    m_stop.store(true);
    // The acceptor is joined first, so that no thread is added to m_connections while they are
    // joined.
    m_acceptor.join();
    for (auto& connection : m_connections) {
        connection.join();
    }
    ::close(m_socket);
}

bool LoopbackListener::SendAll(int connection, const char* data, std::size_t size)
{
    while (size > 0) {
        // Repeats over partial sends; MSG_NOSIGNAL turns a closed peer into a failed send rather
        // than a SIGPIPE that ends the test process.
        const ssize_t sent = ::send(connection, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void LoopbackListener::Accept()
{
    while (!m_stop.load()) {
        pollfd listener{m_socket, POLLIN, 0};
        // The 20 ms poll lets the loop see the stop flag.
        if (::poll(&listener, 1, 20) <= 0) {
            continue;
        }
        const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            // Guards the thread list against the destructor's access.
            const std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, connection] {
                m_serve(connection);
                ::close(connection);
            });
        }
    }
}
