/*
 * Reads GNOME's proxy settings through GSettings and turns them into web-engine command-line
 * switches. EngineSwitches checks IsGnomeSession, opens the proxy schema through Open, which tests
 * that the schema is installed first, and branches on its mode: auto gives a PAC or auto-detect
 * switch, manual gives a proxy-server switch built by Rule for http and https plus a bypass list.
 * Every string taken from the settings must pass Plain before it goes into a switch; any other
 * mode, missing schema or empty rule set gives no switches.
 */
#include "platform/GnomeProxy.h"

#include <QRegularExpression>
#include <QUrl>

#include <gio/gio.h>

#include <memory>

namespace GnomeProxy {

namespace {

constexpr char kSchema[] = "org.gnome.system.proxy";

struct Unref
{
    // Deleter for Settings, so each GSettings object is released when its unique_ptr goes out of
    // scope.
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, Unref>;

// The settings of a schema; null when the schema is not installed (GSettings would abort).
Settings Open(const char* schema)
{
    // Null when no schema source exists, which is then treated as a missing schema.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* found =
        source != nullptr ? g_settings_schema_source_lookup(source, schema, TRUE) : nullptr;
    if (found == nullptr) {
        return nullptr;
    }
    // The found schema only proves the schema exists; its reference is released before
    // g_settings_new opens the schema by name.
    g_settings_schema_unref(found);
    return Settings(g_settings_new(schema));
}

QString Text(GSettings* settings, const char* key)
{
    // The returned string is a newly allocated copy, freed with g_free once it is converted.
    gchar* value = g_settings_get_string(settings, key);
    QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

// Only plain names, addresses and patterns: anything else could break a switch apart.
bool Plain(const QString& text)
{
    // Letters, digits and . : / [ ] * - only: no space, ';', ',' or '=' can end a switch or add a
    // rule. "*.local" and "[::1]" pass, "a;b" does not.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9.:/\\[\\]*-]+$"));
    return plain.match(text).hasMatch();
}

// "scheme=host:port" of one of GNOME's manual proxies, empty when it names none.
QString Rule(const char* scheme, const QString& schema)
{
    const Settings settings = Open(schema.toUtf8().constData());
    if (settings == nullptr) {
        return {};
    }
    const QString host = Text(settings.get(), "host");
    const int port = g_settings_get_int(settings.get(), "port");
    // A missing host, a host with other characters, or a port outside 1 to 65535 drops this
    // scheme's rule.
    if (host.isEmpty() || !Plain(host) || port <= 0 || port > 65535) {
        return {};
    }
    // Example: scheme http, host proxy.lan, port 3128 gives "http=proxy.lan:3128".
    return QStringLiteral("%1=%2:%3").arg(QLatin1String(scheme), host).arg(port);
}

} // namespace

bool IsGnomeSession()
{
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    // XDG_CURRENT_DESKTOP may list several names separated by colons, such as "ubuntu:GNOME"; any
    // one of them matching is enough.
    for (const QString& name : desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    const QString session = qEnvironmentVariable("DESKTOP_SESSION");
    return !qEnvironmentVariableIsEmpty("GNOME_DESKTOP_SESSION_ID") ||
           session.compare(QLatin1String("gnome"), Qt::CaseInsensitive) == 0;
}

QStringList EngineSwitches()
{
    if (!IsGnomeSession()) {
        return {};
    }
    const Settings proxy = Open(kSchema);
    if (proxy == nullptr) {
        return {};
    }
    const QString mode = Text(proxy.get(), "mode");
    if (mode == QLatin1String("auto")) {
        const QString pac = Text(proxy.get(), "autoconfig-url");
        const QUrl address(pac, QUrl::StrictMode);
        // Auto mode with no PAC address means WPAD auto-detection.
        if (pac.isEmpty()) {
            return {QStringLiteral("--proxy-auto-detect")};
        }
        // A PAC address that is invalid or whose encoded form fails Plain gives no switches at
        // all, not a partial one.
        if (!address.isValid() || !Plain(address.toString(QUrl::FullyEncoded))) {
            return {};
        }
        return {QStringLiteral("--proxy-pac-url=") + address.toString(QUrl::FullyEncoded)};
    }
    if (mode != QLatin1String("manual")) {
        return {};
    }
    QStringList rules;
    // Each scheme's host and port live in the child schemas org.gnome.system.proxy.http and
    // org.gnome.system.proxy.https.
    for (const auto& [scheme, schema] : {std::pair{"http", "http"}, std::pair{"https", "https"}}) {
        if (const QString rule =
                Rule(scheme, QLatin1String(kSchema) + QLatin1Char('.') + QLatin1String(schema));
            !rule.isEmpty()) {
            rules << rule;
        }
    }
    // Manual mode with neither rule usable gives no switches.
    if (rules.isEmpty()) {
        return {};
    }
    // Example: "--proxy-server=http=a:3128;https=b:3129".
    QStringList switches{QStringLiteral("--proxy-server=") + rules.join(QLatin1Char(';'))};
    QStringList bypass;
    // A null-terminated string array, freed with g_strfreev after the loop.
    gchar** ignored = g_settings_get_strv(proxy.get(), "ignore-hosts");
    for (gchar** host = ignored; host != nullptr && *host != nullptr; ++host) {
        // Blank entries and entries failing Plain are dropped one by one; the rest still form the
        // bypass list.
        if (const QString entry = QString::fromUtf8(*host).trimmed(); !entry.isEmpty() && Plain(entry)) {
            bypass << entry;
        }
    }
    g_strfreev(ignored);
    if (!bypass.isEmpty()) {
        switches << QStringLiteral("--proxy-bypass-list=") + bypass.join(QLatin1Char(';'));
    }
    return switches;
}

} // namespace GnomeProxy
