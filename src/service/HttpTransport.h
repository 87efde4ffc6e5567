#pragma once

#include "platform/CertificateProblem.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// Called once per request, on the transport's completion thread (not the one that drives the
// transfers: a completion that waits holds none of them up), with whether the exchange succeeded (a
// complete answer with a 2xx status), the HTTP status (0 when no answer came) and the answer's body
// (also for HTTP errors).
using HttpCompletion = std::function<void(bool ok, int responseCode, const std::string& reply)>;

// Starts the transport: libcurl's global set-up, one worker thread that runs every request and one
// that runs their completions in turn. True when it runs (also when it already did).
bool InitHttpTransport();
// Stops the worker without waiting for requests in flight; their completions are not called.
void ShutdownHttpTransport();

// Why the last exchange with address's origin (scheme, host, port) failed on the service's
// certificate; None when it did not, or when nothing was asked there yet.
[[nodiscard]] CertificateProblem LastCertificateProblem(const std::string& address);

// One request: made, given headers, a time-out and a method, then posted. After Post the transport
// owns it and the object may go at once.
class HttpRequest
{
public:
    // A request without a completion is sent and its answer dropped.
    HttpRequest(const std::string& address, const char* body, std::size_t bodyLength,
                HttpCompletion completion);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    void AddHeader(const std::string& name, const std::string& value);
    // Fails the request (ok false) when the whole exchange takes longer. Without it a request gives
    // up after 60 seconds.
    void SetTimeout(int milliseconds);
    // Sends the body with POST; otherwise the request is a GET.
    void SetMethodAsPost();
    // Hands the request to the worker; returns its id (0 when the transport does not run, and the
    // completion is then called at once with a failure).
    int Post();

    struct Pending;

private:
    std::unique_ptr<Pending> m_pending;
};
