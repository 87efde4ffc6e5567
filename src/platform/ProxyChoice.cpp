/*
 * Picks the proxy for an address from the environment variables of its scheme, asking the desktop
 * only when none is set, and writes it as a normalised http URL. Decide takes the environment and
 * the desktop as functions; For runs it on the real process and adds a stored login when the
 * chosen proxy carries none. EngineSwitches turns the same variables into the web engine's
 * switches, and Bypassed matches a host against no_proxy.
 */
#include "platform/ProxyChoice.h"

#include "platform/DesktopProxy.h"
#include "platform/ProxyCredentials.h"

#include <QRegularExpression>
#include <QUrl>

namespace ProxyChoice {

namespace {

// The first of the variables that is set.
QByteArray FirstSet(const Environment& environment, std::initializer_list<const char*> names)
{
    // The order of names is their precedence, and a value of only blanks counts as unset.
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

bool EnvironmentSetsAProxy(const Environment& environment)
{
    // HTTP_PROXY is not among the names, so on its own it does not count as a setting.
    return !FirstSet(environment, {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                .isEmpty();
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
        // "[::1]:8080" gives "::1", and an entry with exactly one colon, "host:8080", loses its
        // port, while a bare IPv6 address with several colons is kept whole.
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
        // The suffix test needs a dot before the domain, so "badexample.org" is not bypassed by
        // "example.org".
        if (wanted == domain || wanted.endsWith(QLatin1Char('.') + domain)) {
            return true;
        }
    }
    return false;
}

QStringList EngineSwitches(const Environment& environment)
{
    if (!EnvironmentSetsAProxy(environment)) {
        return {};
    }
    QStringList rules;
    const auto rule = [&](const char* scheme, std::initializer_list<const char*> names) {
        // The rule goes through Normalised, so it names the same host and port as the other
        // channels and drops any login: http_proxy=proxy:3128 gives "http=proxy:3128".
        const QUrl proxy(QString::fromStdString(Normalised(FirstSet(environment, names))));
        if (!proxy.host().isEmpty()) {
            rules << QStringLiteral("%1=%2:%3").arg(QLatin1String(scheme), proxy.host()).arg(proxy.port());
        }
    };
    rule("http", {"http_proxy", "all_proxy", "ALL_PROXY"});
    rule("https", {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
    // Without a usable proxy for either scheme the engine goes direct, as the other channels do.
    QStringList switches{rules.isEmpty() ? QStringLiteral("--no-proxy-server")
                                         : QStringLiteral("--proxy-server=") + rules.join(QLatin1Char(';'))};
    QStringList bypass;
    for (const QByteArray& entry : FirstSet(environment, {"no_proxy", "NO_PROXY"}).split(',')) {
        QString host = QString::fromUtf8(entry.trimmed()).toLower();
        while (host.startsWith(QLatin1Char('.'))) {
            host.remove(0, 1);
        }
        // Only plain names and addresses: anything else could break the switch apart.
        static const QRegularExpression plain(QStringLiteral("^[a-z0-9.:\\[\\]*-]+$"));
        // Only these characters pass, so ';', '=' and blanks cannot split or extend the switch.
        if (host.isEmpty() || !plain.match(host).hasMatch()) {
            continue;
        }
        bypass << host;
        // Each plain name also gets a "*." form: "example.org" yields "example.org;*.example.org",
        // while "*" and bracketed IPv6 entries stay alone.
        if (host != QLatin1String("*") && !host.startsWith(QLatin1Char('['))) {
            bypass << QStringLiteral("*.") + host;
        }
    }
    if (!rules.isEmpty() && !bypass.isEmpty()) {
        switches << QStringLiteral("--proxy-bypass-list=") + bypass.join(QLatin1Char(';'));
    }
    return switches;
}

std::string For(const std::string& address)
{
    std::string proxy = Decide(address, &ProcessEnvironment, &DesktopProxy::For);
    // A proxy that asked the student for a login gets it on every channel.
    QUrl withLogin(QString::fromStdString(proxy));
    // A direct connection, or a proxy that already names a user, is returned as it is; stored
    // logins are looked up by the proxy's host alone, its port aside.
    if (withLogin.host().isEmpty() || !withLogin.userName().isEmpty()) {
        return proxy;
    }
    const std::optional<ProxyCredentials::Login> login = ProxyCredentials::Get(withLogin.host());
    if (!login.has_value()) {
        return proxy;
    }
    withLogin.setUserName(login->user);
    withLogin.setPassword(login->password);
    return withLogin.toString(QUrl::FullyEncoded).toStdString();
}

std::string Decide(const std::string& address, const Environment& environment, const Desktop& desktop)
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
    if (url.host().isEmpty()) {
        return {};
    }
    // The desktop is asked only when no variable covers this scheme: an https address with only
    // http_proxy set still goes to the desktop.
    if (setting.isEmpty()) {
        return desktop(address);
    }
    if (Bypassed(url.host(), FirstSet(environment, {"no_proxy", "NO_PROXY"}))) {
        return {};
    }
    // A setting that Normalised rejects gives an empty text, so the connection goes direct rather
    // than to the desktop.
    return Normalised(setting);
}

} // namespace ProxyChoice
