/*
 * Builds the origin text of an http or https address: lower-cased scheme and host, and the port
 * only when it differs from the scheme's default.
 */
#include "mainwnd/PageOrigin.h"

namespace PageOrigin {

QString Of(const QUrl& address)
{
    const QString scheme = address.scheme().toLower();
    const bool https = scheme == QLatin1String("https");
    if (!address.isValid() || (!https && scheme != QLatin1String("http")) || address.host().isEmpty()) {
        return {};
    }
    const int defaultPort = https ? 443 : 80;
    const int port = address.port(defaultPort);
    const QString host = address.host(QUrl::FullyEncoded).toLower();
    // An IPv6 host keeps its brackets, as in the address.
    QString origin = scheme + QStringLiteral("://") +
                     (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host);
    if (port != defaultPort) {
        origin += QLatin1Char(':') + QString::number(port);
    }
    return origin;
}

} // namespace PageOrigin
