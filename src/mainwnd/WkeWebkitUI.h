#pragma once

#include "ui/ControlUI.h"
#include "ui/WindowHandle.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>

class PageBridge;
class QWebEngineView;
class WebPage;

// The client's web view as a toolkit control ("CWkeWebkitUI" in a layout): a Qt WebEngine view on
// the client's profile with the page bridge on its web channel. It loads addresses by the client's
// scheme rule, remembers the last good main-frame address, and shows the local error page (which
// retries by itself) when a page cannot be loaded.
class CWkeWebkitUI final : public CControlUI
{
public:
    enum class LoadKind
    {
        File,
        Url
    };

    CWkeWebkitUI();
    ~CWkeWebkitUI() override;

    [[nodiscard]] QString GetClass() const override { return QStringLiteral("CWkeWebkitUI"); }
    // Tab moves through the page's own links and fields.
    [[nodiscard]] bool TakesTab() const override { return true; }
    // "homepage" navigates, "url" loads; every attribute also goes to the base control.
    void SetAttribute(const QString& name, const QString& value) override;

    // Makes address the home address and loads it.
    void Navigate(const QString& address);
    void LoadUrl(const QString& address);
    void GoHome();
    // Reloads the page; on the error page, tries the address that failed again.
    void Reload();
    // On the error page: tries the page that failed now, without waiting for the page's countdown
    // (the IM channel, and so the service, is back). Elsewhere nothing.
    void RetryNow();
    void RunScript(const QString& script);
    void SetUserAgent(const QString& userAgent);
    // The last main-frame address that was neither the error page nor about:blank.
    [[nodiscard]] QString GetCurrentUrl() const { return m_currentUrl; }
    [[nodiscard]] QString GetHomeUrl() const { return m_homeUrl; }
    // The question-bank base address; its origin, with the environment's question-bank host, is
    // where the page bridge works.
    void SetBaseUrl(const QString& address);
    // The origins whose pages get the bridge.
    [[nodiscard]] QStringList ServiceOrigins() const;
    [[nodiscard]] QString GetBaseUrl() const { return m_baseUrl; }
    void SetUserId(std::int64_t userId) { m_userId = userId; }
    [[nodiscard]] std::int64_t GetUserId() const { return m_userId; }
    void SetNotifyWindow(const WindowHandle& window);
    // Tells the page what the audio player does now (after the client stopped it).
    void RefreshAudioState();

    [[nodiscard]] QWebEngineView* View() const;
    [[nodiscard]] WebPage* Page() const { return m_page; }
    [[nodiscard]] PageBridge* Bridge() const { return m_bridge; }

    // The scheme rule: fewer than 8 units, or a scheme other than http and https (compared in
    // lower case), is a file; about:blank and http(s) addresses are URLs.
    [[nodiscard]] static LoadKind Classify(const QString& address);
    // The error page's address beside the executable.
    [[nodiscard]] static QString ErrorPageUrl();
    // The world of the page's scripts in which the bridge and its channel live, apart from the
    // page's own.
    static constexpr quint32 kBridgeWorldId = 1;

private:
    void OnUrlChanged(const QUrl& url);
    // Loads address; the bridge takes no call until the new document is there.
    void StartLoad(const QUrl& address);
    // Whether address is the client's own error page, with any fragment.
    [[nodiscard]] bool IsErrorPage(const QUrl& address) const;
    // The error page and about:blank are never the current address.
    [[nodiscard]] bool IsRemembered(const QUrl& address) const;
    // The error page, naming the cause when it is known ("expired", "proxy-login", ...; see the
    // page's script).
    void ShowErrorPage(const QString& cause = {});
    // Puts the bridge's script, for the current service origins, on the page.
    void InstallBridgeScript();
    // Where the error page's retry goes: the last good address, else the home address.
    [[nodiscard]] QString RetryTarget() const;

    WebPage* m_page = nullptr;
    PageBridge* m_bridge = nullptr;
    QString m_homeUrl;
    QString m_currentUrl;
    // The address of the last load that succeeded, and of the last that failed (the engine may
    // report it as the page's address after the failure).
    QString m_goodUrl;
    QString m_failedUrl;
    // Since the first failure after the last good load: how far the error page's waits have grown.
    QElapsedTimer m_failingSince;
    QUrl m_errorPageAddress;
    QString m_baseUrl;
    std::int64_t m_userId = 0;
    bool m_closing = false;
};

// The factory's creation function for "CWkeWebkitUI".
CControlUI* CreateWkeWebkitUI();
