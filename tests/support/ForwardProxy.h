#pragma once

#include "LoopbackListener.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// A school's web proxy for tests, on 127.0.0.1: CONNECT tunnels (https, wss) and absolute-form
// requests (plain http), each connection on a thread of its own. With credentials it asks for
// them (407, Basic) before it carries anything. It reaches loopback addresses only: names of the
// reserved .example domain (the service's names in the tests) lead to 127.0.0.1, which only the
// proxy knows, so a connection that goes around it fails; any other address gets 502.
class ForwardProxy
{
public:
    // user and password empty: no authentication asked.
    explicit ForwardProxy(const std::string& user = {}, const std::string& password = {});
    ForwardProxy(const ForwardProxy&) = delete;
    ForwardProxy& operator=(const ForwardProxy&) = delete;

    // "http://127.0.0.1:<port>"
    [[nodiscard]] std::string Address() const;
    [[nodiscard]] int Port() const { return m_listener.Port(); }
    // What was carried, one line per request: "CONNECT host:port" or "GET http://host:port/path".
    [[nodiscard]] std::vector<std::string> Carried() const;
    // How many requests were turned away for their credentials.
    [[nodiscard]] int Refused() const { return m_refused.load(); }

private:
    void Serve(int client);

    std::string m_credentials; // "user:password", empty when none is asked
    std::atomic<int> m_refused{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_carried;
    // Last: it stops (and its connections end) before the rest goes.
    LoopbackListener m_listener;
};
