#include "mainwnd/WebPage.h"

#include "diag/Log.h"
#include "diag/LogMask.h"
#include "mainwnd/ProxyLogin.h"
#include "platform/SystemTrust.h"

#include <QAuthenticator>
#include <QDateTime>
#include <QSslCertificate>
#include <QStringList>
#include <QWebEngineCertificateError>

namespace {

CertificateProblem KindOf(const QWebEngineCertificateError& error)
{
    switch (error.type()) {
    case QWebEngineCertificateError::CertificateCommonNameInvalid:
        return CertificateProblem::OtherHost;
    case QWebEngineCertificateError::CertificateAuthorityInvalid:
        return CertificateProblem::UnknownIssuer;
    case QWebEngineCertificateError::CertificateDateInvalid: {
        const QList<QSslCertificate> chain = error.certificateChain();
        return chain.isEmpty()
                   ? CertificateProblem::Expired
                   : CertificateProblems::OfDates(QDateTime::currentDateTimeUtc(),
                                                  chain.first().effectiveDate(), chain.first().expiryDate());
    }
    default:
        return CertificateProblem::Other;
    }
}

} // namespace

WebPage::WebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{
    // The engine takes no logins with its proxy switches: the decision's, the student's, or a
    // question to the student.
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl& address, QAuthenticator* authenticator, const QString& proxyHost) {
                static_cast<void>(ProxyLogin::Answer(address.toString(), proxyHost, authenticator));
            });
    // Not accepted: the load fails, and the error page names the kind.
    connect(this, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
        if (error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid) {
            // The engine trusts NSS's stores, not the system's, where update-ca-certificates puts
            // a school's own CA: the chain is checked there again, names and dates included.
            QList<QByteArray> chain;
            for (const QSslCertificate& certificate : error.certificateChain()) {
                chain << certificate.toDer();
            }
            const CertificateProblem problem = SystemTrust::Verify(chain, error.url().host());
            if (problem == CertificateProblem::None) {
                LOG_INFO << "the certificate of " << LogMask::Cut(error.url().host().toStdString(), 256)
                         << " is trusted by the system's store";
                QWebEngineCertificateError accepted = error;
                accepted.acceptCertificate();
                return;
            }
            m_certificateProblem = problem;
        } else {
            m_certificateProblem = KindOf(error);
        }
        LOG_WARN << "the certificate of " << LogMask::Cut(error.url().host().toStdString(), 256)
                 << " was refused:[" << CertificateProblems::Name(m_certificateProblem) << "] "
                 << LogMask::Cut(error.description().toStdString(), 256);
    });
}

QWebEnginePage* WebPage::createWindow(WebWindowType)
{
    ++m_refusedWindows;
    LOG_DEBUG << "a page asked for a new window; refused";
    return nullptr;
}

void WebPage::javaScriptAlert(const QUrl&, const QString&)
{
}

bool WebPage::javaScriptConfirm(const QUrl&, const QString&)
{
    return false;
}

bool WebPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*)
{
    return false;
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool)
{
    // Web addresses, and what the engine makes of them in place. file: is the client's own (its
    // error page and local files); the engine never lets a web page navigate there itself.
    static const QStringList kSchemes{QStringLiteral("http"),  QStringLiteral("https"),
                                      QStringLiteral("about"), QStringLiteral("data"),
                                      QStringLiteral("blob"),  QStringLiteral("file")};
    if (kSchemes.contains(url.scheme().toLower())) {
        return true;
    }
    LOG_WARN << "refused a navigation to a " << LogMask::Cut(url.scheme().toStdString(), 32) << ": address";
    return false;
}
