#include "platform/ProxyChoice.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(ProxyChoice, TheEnvironmentDecidesPerSchemeThenTheDesktop)
{
    struct Row
    {
        const char* name;
        std::map<std::string, QByteArray> environment;
        std::string address;
        std::string proxy;
    };
    const Row rows[] = {
        {"nothing set", {}, "https://tiku.orva.example/", ""},
        {"http_proxy for http",
         {{"http_proxy", "http://proxy.school:3128"}},
         "http://a.example/x",
         "http://proxy.school:3128"},
        {"http_proxy is not for https",
         {{"http_proxy", "http://proxy.school:3128"}},
         "https://a.example/",
         ""},
        {"https_proxy for https and wss",
         {{"https_proxy", "proxy.school:8080"}},
         "wss://im.orva.example/ws",
         "http://proxy.school:8080"},
        {"HTTPS_PROXY in capitals",
         {{"HTTPS_PROXY", "http://proxy.school:8080/"}},
         "https://a.example/",
         "http://proxy.school:8080"},
        {"HTTP_PROXY in capitals is not read", {{"HTTP_PROXY", "http://evil:1"}}, "http://a.example/", ""},
        {"all_proxy for both",
         {{"all_proxy", "http://proxy.school:3128"}},
         "http://a.example/",
         "http://proxy.school:3128"},
        {"no port: 1080",
         {{"https_proxy", "proxy.school"}},
         "https://a.example/",
         "http://proxy.school:1080"},
        {"credentials kept",
         {{"https_proxy", "http://stu%40dent:p%3Ass@proxy.school:3128"}},
         "https://a.example/",
         "http://stu%40dent:p%3Ass@proxy.school:3128"},
        {"a SOCKS proxy is not taken",
         {{"all_proxy", "socks5://proxy.school:1080"}},
         "https://a.example/",
         ""},
        {"garbage is not taken", {{"https_proxy", "http://[::1"}}, "https://a.example/", ""},
        {"no_proxy: the host", {{"https_proxy", "p:1"}, {"no_proxy", "a.example"}}, "https://a.example/", ""},
        {"no_proxy: a domain",
         {{"https_proxy", "p:1"}, {"no_proxy", "x.org, .orva.example"}},
         "https://tiku.orva.example/",
         ""},
        {"no_proxy: the domain without its dot",
         {{"https_proxy", "p:1"}, {"no_proxy", "orva.example"}},
         "https://tiku.orva.example/",
         ""},
        {"no_proxy: not a suffix of a name",
         {{"https_proxy", "p:1"}, {"no_proxy", "va.example"}},
         "https://tiku.orva.example/",
         "http://p:1"},
        {"no_proxy: with a port, in capitals",
         {{"https_proxy", "p:1"}, {"NO_PROXY", "A.EXAMPLE:443"}},
         "https://a.example/",
         ""},
        {"no_proxy: everything", {{"https_proxy", "p:1"}, {"no_proxy", "*"}}, "https://a.example/", ""},
        {"no_proxy: loopback",
         {{"http_proxy", "p:1"}, {"no_proxy", "localhost,127.0.0.1,::1"}},
         "http://127.0.0.1:18080/",
         ""},
        {"no_proxy: IPv6", {{"http_proxy", "p:1"}, {"no_proxy", "[::1]:80"}}, "http://[::1]:18080/", ""},
        {"a file is never proxied", {{"all_proxy", "p:1"}}, "file:///etc/passwd", ""},
        {"nothing for the scheme: the desktop decides",
         {{"http_proxy", "p:1"}},
         "https://desktop.example/",
         "http://gnome:3128"},
        {"the environment before the desktop",
         {{"https_proxy", "p:1"}},
         "https://desktop.example/",
         "http://p:1"},
        {"no_proxy is the environment's: the desktop still decides",
         {{"no_proxy", "desktop.example"}},
         "https://desktop.example/",
         "http://gnome:3128"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto environment = [&row](const char* name) {
            const auto found = row.environment.find(name);
            return found != row.environment.end() ? found->second : QByteArray();
        };
        const auto desktop = [](const std::string& address) {
            return address.find("desktop.example") != std::string::npos ? std::string("http://gnome:3128")
                                                                        : std::string();
        };
        EXPECT_EQ(ProxyChoice::Decide(row.address, environment, desktop), row.proxy);
    }
}

} // namespace

namespace {

TEST(ProxyChoice, TheWebEngineGetsTheEnvironmentsDecisionAsSwitches)
{
    struct Row
    {
        const char* name;
        std::map<std::string, QByteArray> environment;
        QStringList switches;
    };
    const Row rows[] = {
        {"nothing set: the engine reads the desktop itself", {}, {}},
        {"http only", {{"http_proxy", "http://p:1/"}}, {"--proxy-server=http=p:1"}},
        {"both, and the hosts reached directly",
         {{"all_proxy", "p:1"}, {"https_proxy", "q:2"}, {"no_proxy", "a.example, .b.example,bad entry;x,,*"}},
         {"--proxy-server=http=p:1;https=q:2",
          "--proxy-bypass-list=a.example;*.a.example;b.example;*.b.example;*"}},
        {"no usable proxy: direct", {{"all_proxy", "socks5://p:1"}}, {"--no-proxy-server"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto environment = [&row](const char* name) {
            const auto found = row.environment.find(name);
            return found != row.environment.end() ? found->second : QByteArray();
        };
        EXPECT_EQ(ProxyChoice::EngineSwitches(environment), row.switches);
    }
}

} // namespace
