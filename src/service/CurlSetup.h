#pragma once

#include <curl/curl.h>

#include <string>

// What every libcurl transfer of the client shares with the client's other channels: the proxy
// for its address (ProxyChoice) and the trust store (SystemTrust).
namespace CurlSetup {

// The proxy for address ("" is a direct connection, whatever libcurl would read by itself), and
// the store the environment names (SSL_CERT_FILE, SSL_CERT_DIR) in place of libcurl's built-in
// one, which is the system's.
void ForAddress(CURL* easy, const std::string& address);

} // namespace CurlSetup
