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

// The page bridge's script for the main frames of pages of the given origins (as a page's
// location.origin spells them): the web channel's client and the five global functions. Pages of
// any other origin are left as they are, without a trace of the bridge. Empty when the web
// channel's script is missing.
[[nodiscard]] QString BridgeScriptSource(const QStringList& trustedOrigins);
