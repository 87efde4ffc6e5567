#include "mainwnd/WkeWebkitUI.h"

#include "diag/Log.h"
#include "diag/LogMask.h"
#include "environment/Environment.h"
#include "im/SDKInstance.h"
#include "mainwnd/PageBridge.h"
#include "mainwnd/PageOrigin.h"
#include "mainwnd/WebEngineSetup.h"
#include "mainwnd/WebPage.h"
#include "platform/CertificateProblem.h"
#include "platform/RetryPolicy.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {

// Net error "aborted": a load that gave way to another one, which is no failure to show.
constexpr int kErrorAborted = -3;
// A proxy's refusal for want of a login: its status, and the engine's errors for a login it could
// not give.
constexpr int kStatusProxyLogin = 407;
constexpr int kErrorProxyLoginUnsupported = -115;
constexpr int kErrorProxyLoginRequested = -127;

// HTTP answers that say "not now" rather than "not this": a request timeout, too many requests, and
// every server error (a gateway whose service is coming back answers 502 or 503). A page answered so
// heals like a network error; other 4xx answers are the service's own word and stay on screen.
bool IsPassingStatus(int status)
{
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

const QString kErrorPageName = QStringLiteral("error.html");
const QString kAboutBlank = QStringLiteral("about:blank");

QString SchemeOf(const QString& address)
{
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return {};
    }
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = address.at(i);
        const bool allowed = (c.unicode() < 0x80 && c.isLetter()) || c == QLatin1Char('+') ||
                             c == QLatin1Char('-') || c == QLatin1Char('.');
        if (!allowed) {
            return {};
        }
    }
    return address.left(colon).toLower();
}

bool IsWebAddress(const QString& address)
{
    const QString scheme = SchemeOf(address);
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A view on the client's own page and profile (the engine's default profile is never made).
QWebEngineView* MakeView()
{
    auto* page = new WebPage(ClientWebProfile());
    auto* view = new QWebEngineView(page);
    page->setParent(view);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    return view;
}

} // namespace

CWkeWebkitUI::CWkeWebkitUI()
    : CControlUI(MakeView())
    , m_page(static_cast<WebPage*>(View()->page()))
    , m_errorPageAddress(ErrorPageUrl())
{
    m_bridge = new PageBridge(PageBridge::View{[this] { return m_userId; }, [this] { return m_baseUrl; },
                                               [this](const QString& address) { LoadUrl(address); },
                                               [this] { return m_page->url(); },
                                               [this] { return ServiceOrigins(); }},
                              m_page);
    auto* channel = new QWebChannel(m_page);
    channel->registerObject(QLatin1String(kBridgeObjectName), m_bridge);
    // The channel's transport exists in the bridge's own world only: no page script can reach it.
    m_page->setWebChannel(channel, kBridgeWorldId);
    InstallBridgeScript();

    QObject::connect(m_page, &QWebEnginePage::urlChanged, Context(),
                     [this](const QUrl& url) { OnUrlChanged(url); });
    QObject::connect(
        m_page, &QWebEnginePage::loadingChanged, Context(), [this](const QWebEngineLoadingInfo& info) {
            if (m_closing) {
                return;
            }
            // The engine also reports starts without an end (a link of a scheme it refuses): only the
            // client's own loads make the bridge wait, until the new document attaches or a load
            // ends. A load that gave way to another one is no end: the other one is still coming.
            if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                return;
            }
            if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus ||
                info.errorCode() != kErrorAborted) {
                m_bridge->LoadEnded();
            }
            if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
                // Where the student is, without the query (which may carry ids).
                LOG_INFO << "page loaded:["
                         << m_page->url()
                                .adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                .toString()
                                .toStdString()
                         << "]";
                const QString address = m_page->url().toString();
                if (IsRemembered(m_page->url())) {
                    m_failingSince.invalidate();
                    m_goodUrl = address;
                    m_currentUrl = address;
                    m_failedUrl.clear();
                }
                // The service answered: an IM sign-in waiting to be tried again goes now.
                if (ServiceOrigins().contains(PageOrigin::Of(m_page->url()))) {
                    nim::SDKInstance::Get().ReloginNow();
                }
                return;
            }
            // The school's proxy wanted a login the student did not give: its own refusal page (or
            // the engine's) would not say so.
            const bool proxyLogin = info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                                    ((info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
                                      info.errorCode() == kStatusProxyLogin) ||
                                     info.errorCode() == kErrorProxyLoginUnsupported ||
                                     info.errorCode() == kErrorProxyLoginRequested);
            const bool passingStatus = info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                                       info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
                                       IsPassingStatus(info.errorCode());
            if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus ||
                info.errorCode() == kErrorAborted ||
                (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && !proxyLogin &&
                 !passingStatus) ||
                IsErrorPage(info.url())) {
                return;
            }
            if (passingStatus) {
                // The service is there but cannot answer now: the error page, which comes back to
                // this very page (the server was reached, the address is good).
                LOG_WARN << "the page was answered with HTTP " << info.errorCode() << ":["
                         << LogMask::Cut(info.url().toString().toStdString()) << "]";
                m_failedUrl.clear();
                if (IsRemembered(info.url())) {
                    m_currentUrl = info.url().toString();
                }
                ShowErrorPage(QStringLiteral("server"));
                return;
            }
            CertificateProblem certificate = CertificateProblem::None;
            if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain) {
                certificate = m_page->LastCertificateProblem() != CertificateProblem::None
                                  ? m_page->LastCertificateProblem()
                                  : CertificateProblem::Other;
            }
            LOG_WARN << "page load failed, code " << info.errorCode()
                     << (certificate == CertificateProblem::None ? "" : " certificate:")
                     << CertificateProblems::Name(certificate) << (proxyLogin ? " proxy login" : "") << ":["
                     << LogMask::Cut(info.url().toString().toStdString()) << "]";
            // The address that failed is no good address, whatever the engine reports of it.
            m_failedUrl = info.url().toString();
            m_currentUrl = m_goodUrl;
            ShowErrorPage(QLatin1String(proxyLogin ? "proxy-login" : CertificateProblems::Name(certificate)));
        });
    QObject::connect(m_page, &QWebEnginePage::renderProcessTerminated, Context(),
                     [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                         if (m_closing || status == QWebEnginePage::NormalTerminationStatus) {
                             return;
                         }
                         LOG_ERROR << "the page's render process ended, status " << static_cast<int>(status)
                                   << " code " << exitCode;
                         ShowErrorPage();
                     });
}

CWkeWebkitUI::~CWkeWebkitUI()
{
    m_closing = true;
}

CControlUI* CreateWkeWebkitUI()
{
    return new CWkeWebkitUI;
}

QWebEngineView* CWkeWebkitUI::View() const
{
    return static_cast<QWebEngineView*>(GetWidget());
}

void CWkeWebkitUI::SetAttribute(const QString& name, const QString& value)
{
    if (name == QLatin1String("homepage")) {
        Navigate(value);
    } else if (name == QLatin1String("url")) {
        LoadUrl(value);
        return;
    }
    CControlUI::SetAttribute(name, value);
}

CWkeWebkitUI::LoadKind CWkeWebkitUI::Classify(const QString& address)
{
    if (address.size() < 8) {
        return LoadKind::File;
    }
    if (IsWebAddress(address) || address == kAboutBlank) {
        return LoadKind::Url;
    }
    return LoadKind::File;
}

bool CWkeWebkitUI::IsErrorPage(const QUrl& address) const
{
    return address.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) == m_errorPageAddress;
}

bool CWkeWebkitUI::IsRemembered(const QUrl& address) const
{
    return !IsErrorPage(address) && address != QUrl(kAboutBlank);
}

QString CWkeWebkitUI::ErrorPageUrl()
{
    return QUrl::fromLocalFile(GetExeDir() + QStringLiteral("resources/error/") + kErrorPageName).toString();
}

void CWkeWebkitUI::Navigate(const QString& address)
{
    m_homeUrl = address;
    LoadUrl(address);
}

void CWkeWebkitUI::LoadUrl(const QString& address)
{
    // A file is a path, unless it is written as a file: address already.
    const bool asWritten = Classify(address) == LoadKind::Url || SchemeOf(address) == QLatin1String("file");
    StartLoad(asWritten ? QUrl(address) : QUrl::fromLocalFile(QFileInfo(address).absoluteFilePath()));
}

void CWkeWebkitUI::StartLoad(const QUrl& address)
{
    // The page's address names the new document as soon as the load is asked for, while the old
    // one still runs (and may call the bridge from its unload handlers): until the new document
    // attaches or the engine reports the load's end, no document counts as the view's. A move
    // within the same document (a new fragment) starts no load and changes no document.
    const QUrl current = m_page->url();
    if (!address.hasFragment() ||
        address.adjusted(QUrl::RemoveFragment) != current.adjusted(QUrl::RemoveFragment)) {
        m_bridge->LoadStarting();
    }
    m_page->setUrl(address);
}

void CWkeWebkitUI::GoHome()
{
    LoadUrl(m_homeUrl);
}

void CWkeWebkitUI::Reload()
{
    if (IsErrorPage(m_page->url())) {
        LoadUrl(RetryTarget());
        return;
    }
    m_bridge->LoadStarting();
    m_page->triggerAction(QWebEnginePage::Reload);
}

void CWkeWebkitUI::RunScript(const QString& script)
{
    m_page->runJavaScript(script);
}

void CWkeWebkitUI::SetUserAgent(const QString& userAgent)
{
    m_page->profile()->setHttpUserAgent(userAgent);
}

void CWkeWebkitUI::SetBaseUrl(const QString& address)
{
    m_baseUrl = address;
    InstallBridgeScript();
}

QStringList CWkeWebkitUI::ServiceOrigins() const
{
    QStringList origins;
    for (const QString& address : {m_baseUrl, QString::fromStdString(GetEnvironmentSettings().homePageUrl)}) {
        const QString origin = PageOrigin::Of(QUrl(address));
        if (!origin.isEmpty() && !origins.contains(origin)) {
            origins.append(origin);
        }
    }
    return origins;
}

void CWkeWebkitUI::InstallBridgeScript()
{
    const QString name = QStringLiteral("examora-bridge");
    QWebEngineScriptCollection& scripts = m_page->scripts();
    for (const QWebEngineScript& old : scripts.find(name)) {
        scripts.remove(old);
    }
    const BridgeScripts sources = BridgeScriptSources(ServiceOrigins());
    if (sources.bridgeWorld.isEmpty()) {
        return;
    }
    // The bridge's world first, so that it listens before the page's first script can call.
    for (const auto& [world, source] : {std::pair{kBridgeWorldId, sources.bridgeWorld},
                                        std::pair{quint32{QWebEngineScript::MainWorld}, sources.pageWorld}}) {
        QWebEngineScript script;
        script.setName(name);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(world);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(source);
        scripts.insert(script);
    }
}

void CWkeWebkitUI::SetNotifyWindow(const WindowHandle& window)
{
    m_bridge->SetNotifyWindow(window);
}

void CWkeWebkitUI::RefreshAudioState()
{
    m_bridge->RefreshPlaying();
}

void CWkeWebkitUI::OnUrlChanged(const QUrl& url)
{
    if (m_closing) {
        return;
    }
    const QString address = url.toString();
    // The error page asks for another try by changing its fragment ("#retry-N"): a local page may
    // not open a web address itself, and needs nothing more than that from the client. Only the
    // client's own file is the error page: a web page whose address merely looks like it asks for
    // nothing.
    if (IsErrorPage(url) && url.fragment().startsWith(QLatin1String("retry"))) {
        QTimer::singleShot(0, Context(), [this] { LoadUrl(RetryTarget()); });
        return;
    }
    if (IsRemembered(url) && address != m_failedUrl) {
        m_currentUrl = address;
    }
}

QString CWkeWebkitUI::RetryTarget() const
{
    return IsWebAddress(m_currentUrl) ? m_currentUrl : m_homeUrl;
}

void CWkeWebkitUI::ShowErrorPage(const QString& cause)
{
    // The page tries again after the wait it is given: 5 s in a short outage, growing while the
    // service stays gone (a class of hundreds reloading every 5 s would hold it down).
    if (!m_failingSince.isValid()) {
        m_failingSince.start();
    }
    const auto wait =
        RetryPolicy{}.Wait(std::chrono::seconds(5), std::chrono::milliseconds(m_failingSince.elapsed()),
                           QRandomGenerator::global()->generateDouble());
    QString query = cause.isEmpty() ? QString() : QStringLiteral("cause=") + cause + QLatin1Char('&');
    query += QStringLiteral("wait=") +
             QString::number(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
    QUrl address(m_errorPageAddress);
    address.setQuery(query);
    StartLoad(address);
}

void CWkeWebkitUI::RetryNow()
{
    if (IsErrorPage(m_page->url())) {
        LoadUrl(RetryTarget());
    }
}
