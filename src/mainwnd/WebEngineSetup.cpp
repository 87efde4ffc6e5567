#include "mainwnd/WebEngineSetup.h"

#include "diag/Log.h"
#include "diag/LogMask.h"
#include "platform/GnomeProxy.h"
#include "platform/ProxyChoice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QNetworkProxyFactory>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <cstdio>

namespace {

// The bridge lives in a world of its own, beside the page's scripts: the web channel's transport,
// its client and the bridge object exist only there, so no script of any page can reach them, not
// even a page of another origin that runs on while the client loads one of its own. The service's
// page gets its five global functions from a second, small script in its own world; they post each
// call to the bridge's world as a DOM event carrying JSON text, which that world measures before
// it reads it. Both scripts first check the page's origin, so that neither reaches any other page.
// Calls over the channel are asynchronous: calls made before the channel is connected wait in a
// queue and go in order once it is. isPlayAudio asks the bridge's world with a cancelable event,
// answered at once from the bridge's "playing" property, which the channel keeps there. The C++
// side checks the sending document again at every call.
constexpr char kBridgeWorld[] = R"JS(
  if (typeof qt === "undefined" || !qt.webChannelTransport || typeof QWebChannel !== "function") return;
  var names = ["orvaDoLogin", "openHomePage", "openUrl", "playAudio"];
  var bridge = null;
  var documentId = 0;
  var waiting = [];
  function call(name, args) {
    if (bridge) {
      try { bridge[name].apply(bridge, [documentId].concat(args)); } catch (error) { }
    } else {
      waiting.push([name, args]);
    }
  }
  window.addEventListener("%2", function (event) {
    var text = event.detail;
    if (typeof text !== "string" || text.length > %3) return;
    var message;
    try { message = JSON.parse(text); } catch (error) { return; }
    if (!Array.isArray(message) || message.length !== 2 || names.indexOf(message[0]) < 0 ||
        !Array.isArray(message[1]) || message[1].length > 2) return;
    call(message[0], message[1]);
  });
  window.addEventListener("%4", function (event) {
    if (bridge !== null && bridge.playing === true) event.preventDefault();
  });
  // This document makes itself known first; its calls carry the number it is given, and count
  // only while it is the view's document.
  new QWebChannel(qt.webChannelTransport, function (channel) {
    var object = channel.objects["%1"];
    if (!object) return;
    object.attach(function (id) {
      documentId = id;
      bridge = object;
      var queued = waiting;
      waiting = [];
      queued.forEach(function (item) { call(item[0], item[1]); });
    });
  });
)JS";

constexpr char kPageFunctions[] = R"JS(
  function send(name, args) {
    var text;
    try { text = JSON.stringify([name, args]); } catch (error) { return; }
    window.dispatchEvent(new CustomEvent("%1", { detail: text }));
  }
  window.orvaDoLogin = function (subjectId, subjectName) { send("orvaDoLogin", [subjectId, subjectName]); };
  window.openHomePage = function () { send("openHomePage", []); };
  window.openUrl = function (address) { send("openUrl", [address]); };
  window.playAudio = function (file, play) { send("playAudio", [file, play]); };
  window.isPlayAudio = function () {
    return !window.dispatchEvent(new CustomEvent("%2", { cancelable: true }));
  };
)JS";

constexpr char kCallEvent[] = "examora-bridge-call";
constexpr char kPlayingEvent[] = "examora-bridge-playing";

// source inside a function that returns at once on a page of any other origin.
QString ForOrigins(const QStringList& trustedOrigins, const QString& source)
{
    const QByteArray origins =
        QJsonDocument(QJsonArray::fromStringList(trustedOrigins)).toJson(QJsonDocument::Compact);
    return QStringLiteral("(function () {\nif (%1.indexOf(location.origin) < 0) return;\n")
               .arg(QString::fromUtf8(origins)) +
           source + QStringLiteral("})();\n");
}

QString XdgFolder(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(value) ? value : QDir::homePath() + fallback;
}

QWebEngineProfile* MakeProfile()
{
    auto* profile = new QWebEngineProfile(QStringLiteral("Examora"));
    profile->setPersistentStoragePath(XdgFolder("XDG_DATA_HOME", QStringLiteral("/.local/share")) +
                                      QStringLiteral("/Examora-web"));
    profile->setCachePath(XdgFolder("XDG_CACHE_HOME", QStringLiteral("/.cache")) +
                          QStringLiteral("/Examora"));
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    // A link of a scheme the engine does not know (mailto:, ssh:, a registered handler's) would go
    // to the desktop's opener; pages hand the desktop web addresses only, through openUrl.
    profile->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    return profile;
}

// What the engine needs beside the library: its helper program and its resources.
QString MissingEnginePart()
{
    QString helper = qEnvironmentVariable("QTWEBENGINE_PROCESS_PATH");
    if (helper.isEmpty()) {
        helper =
            QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
    }
    if (!QFileInfo(helper).isExecutable()) {
        return helper;
    }
    QString resources = qEnvironmentVariable("QTWEBENGINE_RESOURCES_PATH");
    if (resources.isEmpty()) {
        resources = QLibraryInfo::path(QLibraryInfo::DataPath) + QStringLiteral("/resources");
    }
    const QString pack = resources + QStringLiteral("/qtwebengine_resources.pak");
    return QFileInfo::exists(pack) ? QString() : pack;
}

} // namespace

namespace {

QWebEngineProfile* g_profile = nullptr;

} // namespace

QWebEngineProfile* ClientWebProfile()
{
    if (g_profile == nullptr) {
        g_profile = MakeProfile();
    }
    return g_profile;
}

void ReleaseClientWebProfile()
{
    delete g_profile;
    g_profile = nullptr;
}

BridgeScripts BridgeScriptSources(const QStringList& trustedOrigins)
{
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!channel.open(QIODevice::ReadOnly)) {
        LOG_ERROR << "the web channel's script is missing; pages get no bridge";
        return {};
    }
    BridgeScripts scripts;
    scripts.bridgeWorld =
        ForOrigins(trustedOrigins, QString::fromUtf8(channel.readAll()) +
                                       QString::fromLatin1(kBridgeWorld)
                                           .arg(QLatin1String(kBridgeObjectName), QLatin1String(kCallEvent))
                                           .arg(kMaxBridgeMessage)
                                           .arg(QLatin1String(kPlayingEvent)));
    scripts.pageWorld = ForOrigins(
        trustedOrigins,
        QString::fromLatin1(kPageFunctions).arg(QLatin1String(kCallEvent), QLatin1String(kPlayingEvent)));
    return scripts;
}

bool InitWebEngine()
{
    const QString missing = MissingEnginePart();
    if (!missing.isEmpty()) {
        const QString text = QStringLiteral("网页引擎无法启动，缺少：%1").arg(missing);
        LOG_ERROR << "the web engine cannot start; missing:[" << missing << "]";
        std::fprintf(stderr, "Examora: the web engine cannot start; missing %s\n", qPrintable(missing));
        QMessageBox::critical(nullptr, QStringLiteral("错误"), text);
        return false;
    }
    // The engine shows the page to the desktop's screen reader only when asked to. Asking costs
    // nothing while no assistive technology listens (the engine builds its accessibility tree only
    // once Qt's accessibility is active), so the client always asks, before the engine starts.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY")) {
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    }
    // The pages take the proxy every other channel takes: the environment's, else the desktop's.
    // The engine reads KDE's settings (and PAC files) itself but not GNOME's, which it is given.
    QStringList proxySwitches = ProxyChoice::EngineSwitches(&ProxyChoice::ProcessEnvironment);
    const char* source = "environment";
    if (proxySwitches.isEmpty()) {
        proxySwitches = GnomeProxy::EngineSwitches();
        source = "GNOME settings";
    }
    if (proxySwitches.isEmpty()) {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    } else {
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        for (const QString& proxySwitch : proxySwitches) {
            flags += ' ' + proxySwitch.toUtf8();
        }
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
        LOG_INFO << "the pages' proxy is the " << source << "'s:["
                 << LogMask::Cut(proxySwitches.first().toStdString(), 256) << "]";
    }
    // The profile, and with it the engine's own start, waits for the first page: the version
    // check holds the main thread before any window exists, and the engine must not be starting
    // meanwhile (it needs the main thread while it starts).
    return true;
}
