/*
 * Applies the shared proxy choice and any certificate bundle and folder the environment names to
 * one libcurl handle.
 */
#include "service/CurlSetup.h"

#include "platform/ProxyChoice.h"
#include "platform/SystemTrust.h"

namespace CurlSetup {

void ForAddress(CURL* easy, const std::string& address)
{
    // libcurl copies the texts it is given.
    curl_easy_setopt(easy, CURLOPT_PROXY, ProxyChoice::For(address).c_str());
    // An unset variable leaves libcurl's built-in CA settings in place rather than replacing them
    // with an empty path.
    if (const QByteArray file = SystemTrust::CertificateFile().toLocal8Bit(); !file.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, file.constData());
    }
    if (const QByteArray folder = SystemTrust::CertificateFolder().toLocal8Bit(); !folder.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_CAPATH, folder.constData());
    }
}

} // namespace CurlSetup
