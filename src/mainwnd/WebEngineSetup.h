#pragma once

#include <QString>
#include <QStringList>

class QWebEngineProfile;

// The process's web engine: a persistent profile (cookies, storage and cache kept between runs
// below the user's data and cache folders). InitWebEngine checks first that the engine can run at all; when
// it cannot (its helper program or resources missing), it says so on standard error, in the log at ERROR and
// in a message box, and answers false.
bool InitWebEngine();

// The client's profile, made on first use (the first page); lives until ReleaseClientWebProfile.
[[nodiscard]] QWebEngineProfile* ClientWebProfile();

// Lets the profile go once no page uses it any more, so that the engine writes out what it keeps
// (cookies among them) before the process ends.
void ReleaseClientWebProfile();

// The name under which the bridge object is published on each page's web channel.
inline constexpr char kBridgeObjectName[] = "examora";

// The page bridge's scripts for the main frames of pages of the given origins (as a page's
// location.origin spells them). bridgeWorld runs in the world of the web channel, apart from the
// page's scripts: the channel's client and the bridge, which take the page's calls as events of at
// most kMaxBridgeMessage characters of JSON. pageWorld gives the page its five global functions,
// which send those events. Pages of any other origin are left as they are, without a trace of the
// bridge. Both are empty when the web channel's script is missing.
struct BridgeScripts
{
    QString bridgeWorld;
    QString pageWorld;
};
[[nodiscard]] BridgeScripts BridgeScriptSources(const QStringList& trustedOrigins);

// The longest call, as JSON text, that the bridge's world reads: two arguments of the bridge's own
// limit, each escaped at worst to a few characters per character, and far less than would hold
// the engine's main thread.
inline constexpr int kMaxBridgeMessage = 512 * 1024;
