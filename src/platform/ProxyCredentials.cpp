#include "platform/ProxyCredentials.h"

#include <map>
#include <mutex>

namespace ProxyCredentials {

namespace {

struct Store
{
    std::mutex mutex;
    std::map<QString, Login> logins; // by host in lower case
};

Store& TheStore()
{
    // Never destroyed: a channel's thread may still ask while the process ends.
    static Store& store = *new Store;
    return store;
}

} // namespace

void Set(const QString& host, const Login& login)
{
    Store& store = TheStore();
    const std::lock_guard lock(store.mutex);
    store.logins[host.toLower()] = login;
}

std::optional<Login> Get(const QString& host)
{
    Store& store = TheStore();
    const std::lock_guard lock(store.mutex);
    const auto found = store.logins.find(host.toLower());
    if (found == store.logins.end()) {
        return std::nullopt;
    }
    return found->second;
}

void Forget(const QString& host)
{
    Store& store = TheStore();
    const std::lock_guard lock(store.mutex);
    store.logins.erase(host.toLower());
}

QString KeyringKey(const QString& host)
{
    return QStringLiteral("proxy:") + host.toLower();
}

} // namespace ProxyCredentials
