#include "platform/ProxyChoice.h"

#include <QUrl>

namespace ProxyChoice {

namespace {

// The first of the variables that is set.
QByteArray FirstSet(const Environment& environment, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (QByteArray value = environment(name).trimmed(); !value.isEmpty()) {
            return value;
        }
    }
    return {};
}

// A proxy setting as an address FFmpeg and libcurl both take: scheme http unless one is given,
// a host and a port (1080 when none, as libcurl assumes). Empty when it is no such address.
std::string Normalised(const QByteArray& setting)
{
    QString text = QString::fromUtf8(setting);
    if (!text.contains(QLatin1String("://"))) {
        text.prepend(QLatin1String("http://"));
    }
    const QUrl proxy(text, QUrl::StrictMode);
    if (!proxy.isValid() || proxy.scheme() != QLatin1String("http") || proxy.host().isEmpty()) {
        return {};
    }
    QUrl result;
    result.setScheme(QStringLiteral("http"));
    result.setUserName(proxy.userName(QUrl::FullyEncoded), QUrl::StrictMode);
    result.setPassword(proxy.password(QUrl::FullyEncoded), QUrl::StrictMode);
    result.setHost(proxy.host());
    result.setPort(proxy.port(1080));
    return result.toString(QUrl::FullyEncoded).toStdString();
}

} // namespace

QByteArray ProcessEnvironment(const char* name)
{
    return qgetenv(name);
}

bool Bypassed(const QString& host, const QByteArray& noProxy)
{
    const QString wanted = host.toLower();
    for (QByteArray entry : noProxy.split(',')) {
        entry = entry.trimmed();
        if (entry == "*") {
            return true;
        }
        QString domain = QString::fromUtf8(entry).toLower();
        if (domain.startsWith(QLatin1Char('['))) {
            // [IPv6]:port
            domain = domain.mid(1, domain.indexOf(QLatin1Char(']')) - 1);
        } else if (domain.count(QLatin1Char(':')) == 1) {
            domain = domain.section(QLatin1Char(':'), 0, 0);
        }
        while (domain.startsWith(QLatin1Char('.'))) {
            domain.remove(0, 1);
        }
        if (domain.isEmpty()) {
            continue;
        }
        if (wanted == domain || wanted.endsWith(QLatin1Char('.') + domain)) {
            return true;
        }
    }
    return false;
}

std::string For(const std::string& address, const Environment& environment)
{
    const QUrl url(QString::fromStdString(address));
    const QString scheme = url.scheme().toLower();
    QByteArray setting;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) {
        setting = FirstSet(environment, {"http_proxy", "all_proxy", "ALL_PROXY"});
    } else if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) {
        setting = FirstSet(environment, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
    } else {
        return {};
    }
    if (setting.isEmpty() || url.host().isEmpty() ||
        Bypassed(url.host(), FirstSet(environment, {"no_proxy", "NO_PROXY"}))) {
        return {};
    }
    return Normalised(setting);
}

} // namespace ProxyChoice
