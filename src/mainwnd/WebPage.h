#pragma once

#include "platform/CertificateProblem.h"

#include <QWebEnginePage>

// The page of the client's web view: it never opens a second window, never shows a script's
// alert, confirmation or prompt, and allows every navigation of its frames to a web address (and
// to the client's own files); a link of any other scheme (mailto:, ssh:, a desktop handler's) goes
// nowhere, neither in the view nor to the desktop. A certificate the engine refuses stays refused.
class WebPage final : public QWebEnginePage
{
public:
    explicit WebPage(QWebEngineProfile* profile, QObject* parent = nullptr);

    // New-window requests refused since the page was made (for tests and the log).
    [[nodiscard]] int RefusedWindows() const { return m_refusedWindows; }

    // The kind of the certificate refused last (each refusal is logged once, with its host and
    // kind); None before any.
    [[nodiscard]] CertificateProblem LastCertificateProblem() const { return m_certificateProblem; }

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                          QString* result) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    int m_refusedWindows = 0;
    CertificateProblem m_certificateProblem = CertificateProblem::None;
};
