/*
 * Sends one account request through HttpRequest and turns its completion into a message to the
 * window that asked. PostAccountRequest copies what the transport needs, then moves the whole
 * request into the completion callback, which calls Deliver. Deliver writes a DEBUG line with the
 * reply's tickets and token masked and, when the request has a kind, sends the window an HttpReply
 * record with the request's address, body and attempt.
 */
#include "account/AccountRequest.h"

#include "diag/Log.h"
#include "diag/LogMask.h"
#include "messages/WindowMessages.h"
#include "service/HttpReply.h"
#include "service/HttpTransport.h"

#include <memory>

namespace {

// Replies carry tickets as "ticket" (sign-in) and "resInfo" (the ticket of a registration or
// reset), and the IM token as "token".
void Deliver(const WindowHandle& window, const AccountRequest& request, bool ok, int responseCode,
             const std::string& reply)
{
    // The check saves building the masked reply, address and body strings when DEBUG lines are not
    // written.
    if (Log::Admits(LogSeverity::Debug)) {
        Log::LogLine(LogSeverity::Debug, request.completion, __LINE__)
            << "ret:[" << (ok ? 1 : 0) << "] response_code:[" << responseCode << "] reply:["
            << LogMask::JsonMembers(reply, {"ticket", "token", "resInfo"}) << "] url:["
            << LogMask::Request(request.address) << "] body:[" << LogMask::Request(request.body) << "]";
    }
    if (request.kind == nullptr) {
        return;
    }
    // The record is moved into SendUserMessage, so Deliver keeps no pointer to it afterwards.
    auto record = std::make_unique<HttpReply>();
    record->responseCode = responseCode;
    record->reply = reply;
    record->kind = request.kind;
    record->url = request.address;
    record->body = request.body;
    record->attempt = request.attempt;
    SendUserMessage<WM_USER_HTTP_REPLY>(window, std::move(record));
}

} // namespace

bool PostAccountRequest(const WindowHandle& window, AccountRequest request)
{
    // These are copied out first because request is moved into the callback in the same
    // constructor call. The order in which arguments are evaluated is unspecified, so reading
    // request there could see a moved-from object.
    const std::string address = request.address;
    const std::string body = request.body;
    const int timeoutMs = request.timeoutMs;
    const bool post = request.post;
    const auto headers = request.headers;
    HttpRequest http(
        address, body.data(), body.size(),
        [window, request = std::move(request)](bool ok, int responseCode, const std::string& reply) {
            Deliver(window, request, ok, responseCode, reply);
        });
    // Headers are added in the order the request lists them.
    for (const auto& [name, value] : headers) {
        http.AddHeader(name, value);
    }
    http.SetTimeout(timeoutMs);
    if (post) {
        http.SetMethodAsPost();
    }
    // A nonzero result from Post is read as the transport having taken the request.
    return http.Post() != 0;
}
