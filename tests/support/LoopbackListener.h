#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The listening half of the tests' servers: a TCP socket on 127.0.0.1 (or another IPv4 address of
// the machine) with a port of its own, each
// connection served by serve on a thread of its own and closed once serve returns. The listener
// stops with the object, after every connection's thread has ended; serve watches Stopping().
class LoopbackListener
{
public:
    // Throws when it cannot listen on the address (IPv4, dotted).
    explicit LoopbackListener(std::function<void(int connection)> serve,
                              const std::string& address = "127.0.0.1");
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    [[nodiscard]] int Port() const { return m_port; }
    [[nodiscard]] const std::string& Address() const { return m_address; }

    // Sends all of data on a connection; false when the peer went away first.
    static bool SendAll(int connection, const char* data, std::size_t size);
    [[nodiscard]] bool Stopping() const { return m_stop.load(); }

private:
    void Accept();

    std::function<void(int)> m_serve;
    std::string m_address;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};
