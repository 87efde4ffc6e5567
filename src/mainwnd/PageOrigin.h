#pragma once

#include <QString>
#include <QUrl>

// The origin of a web page as the page itself spells it (location.origin): "scheme://host" with
// ":port" where the port is not the scheme's default. Only http and https pages have one here.
namespace PageOrigin {

// The origin of address, or an empty text for anything that is not an http(s) address with a host.
[[nodiscard]] QString Of(const QUrl& address);

} // namespace PageOrigin
