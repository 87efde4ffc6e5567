/*
 * Serves the admin paths of the local service, which let a tester steer the simulated services.
 * They show the SMS codes it recorded, push IM notices, drop or silence IM links, stage IM
 * outages, age codes, block accounts, arm HTTP faults for a path and read tracked records. Each
 * handler gets the shared ServiceContext through WithContext in Register. Admit decides separately
 * whether a request to /admin or /admin/... may reach these handlers at all, by its Host and
 * Origin headers.
 */
#include "AdminApi.h"

#include "ServiceContext.h"
#include "SignOnApi.h"
#include "platform/JsonReader.h"

#include <QString>

#include <charconv>

namespace {

using httplib::Request;
using httplib::Response;

// An integer parameter; nullopt when it is there but not a number.
std::optional<int> IntParam(const Request& request, const char* name, int fallback)
{
    // A parameter that is absent is not an error: it takes the fallback, which callers use as a
    // default or, when it is out of range, as a forced rejection.
    if (!request.has_param(name)) {
        return fallback;
    }
    const std::string text = request.get_param_value(name);
    int value = 0;
    // The whole text must be consumed. "12" gives 12, while "12ms", "" and a number too large for
    // int all give nullopt.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

void BadRequest(Response& response, const QString& why)
{
    ReplyJson(response, 400, {{"error", why}});
}

void Done(Response& response)
{
    ReplyJson(response, 200, {{"ok", true}});
}

std::string HtmlEscape(const std::string& text)
{
    return QString::fromStdString(text).toHtmlEscaped().toStdString();
}

void Page(ServiceContext& context, const Request&, Response& response)
{
    // Each line is HTML-escaped, so an SMS text cannot add markup. If there are no lines, a
    // placeholder item is shown instead of an empty list.
    std::string items;
    for (const std::string& line : context.console.RecentSms()) {
        items += "<li>" + HtmlEscape(line) + "</li>";
    }
    if (items.empty()) {
        items = "<li class=\"none\">No code has been sent yet.</li>";
    }
    // Together with the five-second meta refresh, this keeps the page showing the latest codes.
    response.set_header("Cache-Control", "no-cache");
    response.set_content(
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Examora local service</title>"
        "<meta http-equiv=\"refresh\" content=\"5\">"
        "<link rel=\"stylesheet\" href=\"/Simulation/assets/site.css\"></head><body><main class=\"page\">"
        "<h1>Examora local service</h1><p>SMS codes this service would have sent, newest first "
        "(the page refreshes itself):</p><ul class=\"sms\">" +
            items + "</ul></main></body></html>",
        "text/html; charset=utf-8");
}

void Sms(ServiceContext& context, const Request& request, Response& response)
{
    const auto code = context.store.LatestCode(request.get_param_value("mobile"));
    if (!code) {
        return ReplyJson(response, 404, {{"error", "no code was sent to this number"}});
    }
    ReplyJson(response, 200, {{"code", QString::fromStdString(*code)}});
}

void Notice(ServiceContext& context, const Request& request, Response& response)
{
    const auto account = context.store.FindAccount(request.get_param_value("mobile"));
    if (!account) {
        return BadRequest(response, "no account has this number");
    }
    // With body, the text goes to the account as it is; res, msg and ticket are ignored.
    if (request.has_param("body")) {
        context.im->SendText(account->imAccount, request.get_param_value("body"), true);
        return Done(response);
    }
    const std::string kind = request.has_param("res") ? request.get_param_value("res") : "logout";
    // Without a ticket parameter, one notice goes to each live ticket of the account's mobile.
    // With no live tickets, nothing is sent and the reply still says ok with notices 0.
    std::vector<std::string> tickets{request.get_param_value("ticket")};
    if (!request.has_param("ticket")) {
        tickets = context.store.LiveTickets(account->mobile);
    }
    for (const std::string& ticket : tickets) {
        context.im->SendText(account->imAccount,
                             SignOnApi::NoticeBody(kind, request.get_param_value("msg"), ticket), true);
    }
    ReplyJson(response, 200, {{"ok", true}, {"notices", static_cast<int>(tickets.size())}});
}

void Drop(ServiceContext& context, const Request& request, Response& response)
{
    // Without mobile, every IM link is dropped. With an unknown mobile, nothing is dropped and the
    // reply is 400.
    if (!request.has_param("mobile")) {
        context.im->DropAll();
        return Done(response);
    }
    const auto account = context.store.FindAccount(request.get_param_value("mobile"));
    if (!account) {
        return BadRequest(response, "no account has this number");
    }
    context.im->Drop(account->imAccount);
    Done(response);
}

// The account's next IM sign-in gets no answer at all, as from a service that has gone silent.
void Silent(ServiceContext& context, const Request& request, Response& response)
{
    const auto account = context.store.FindAccount(request.get_param_value("mobile"));
    if (!account) {
        return BadRequest(response, "no account has this number");
    }
    context.im->IgnoreNextLogin(account->imAccount);
    Done(response);
}

// An outage of the IM service: its connections drop and it refuses new ones for ms (at most ten
// minutes), then listens again. With mobile, the account's sessions end meanwhile, as when the
// service comes back with a fresh database.
void ImOutage(ServiceContext& context, const Request& request, Response& response)
{
    constexpr int kLongest = 10 * 60 * 1000;
    // The fallback -1 makes a missing ms fail the range check below, so ms is required, from 0 to
    // 600000.
    const auto ms = IntParam(request, "ms", -1);
    if (!ms || *ms < 0 || *ms > kLongest) {
        return BadRequest(response, "give ms, 0 to 600000, and optionally the mobile whose sessions end");
    }
    // The mobile is checked before any session ends, so an unknown number changes nothing and
    // starts no outage.
    if (request.has_param("mobile")) {
        if (!context.store.FindAccount(request.get_param_value("mobile"))) {
            return BadRequest(response, "no account has this number");
        }
        context.store.EndSessions(request.get_param_value("mobile"));
    }
    context.im->Refuse(*ms);
    Done(response);
}

void SmsAge(ServiceContext& context, const Request& request, Response& response)
{
    // seconds defaults to 0. A false return from AgeCodes is reported with the same 400 as a bad
    // number.
    const auto seconds = IntParam(request, "seconds", 0);
    if (!seconds || *seconds < 0 || !context.store.AgeCodes(request.get_param_value("mobile"), *seconds)) {
        return BadRequest(response, "give a number and seconds >= 0");
    }
    Done(response);
}

void Block(ServiceContext& context, const Request& request, Response& response)
{
    // blocked defaults to 1, and any nonzero number counts as blocked; blocked=2 blocks as well.
    const auto blocked = IntParam(request, "blocked", 1);
    if (!blocked || !context.store.SetBlocked(request.get_param_value("mobile"), *blocked != 0)) {
        return BadRequest(response, "give the number of an account and blocked=0 or 1");
    }
    Done(response);
}

void Fault(ServiceContext& context, const Request& request, Response& response)
{
    const std::string path = request.get_param_value("path");
    const auto count = IntParam(request, "count", 1);
    const auto delay = IntParam(request, "delay_ms", 0);
    const auto status = IntParam(request, "status", 0);
    const std::string body = request.has_param("body") ? request.get_param_value("body") : "real";
    // path must start with '/', and delay_ms must not be negative. A status of 0 passes; any other
    // status must be 100 to 599. body must be one of the four names.
    if (path.empty() || path[0] != '/' || !count || !delay || !status || *delay < 0 ||
        (*status != 0 && (*status < 100 || *status > 599)) ||
        (body != "real" && body != "malformed" && body != "empty" && body != "given")) {
        return BadRequest(response, "give path=/..., and optionally count, delay_ms, status (100-599) and "
                                    "body=real|malformed|empty|given (with text=...)");
    }
    FaultInjector::Fault fault;
    fault.count = *count;
    fault.delayMs = *delay;
    fault.status = *status;
    fault.body = body == "malformed" ? FaultInjector::Body::Malformed
                 : body == "empty"   ? FaultInjector::Body::Empty
                 : body == "given"   ? FaultInjector::Body::Given
                                     : FaultInjector::Body::Real;
    fault.text = request.get_param_value("text");
    context.faults.Arm(path, fault);
    Done(response);
}

void Tracks(ServiceContext& context, const Request& request, Response& response)
{
    Json::Value records(Json::arrayValue);
    for (const std::string& record : context.store.Tracks(request.get_param_value("action"))) {
        // A record that does not parse becomes an empty object, so the array keeps one entry per
        // stored record.
        records.append(JsonReader::Parse(record).value_or(Json::Value(Json::objectValue)));
    }
    response.set_content(JsonReader::Compact(records), "application/json; charset=utf-8");
}

// The Host values under which this service answers its admin paths.
bool OwnHost(const std::string& host, int port)
{
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

} // namespace

bool AdminApi::Admit(const Request& request, Response& response, int port)
{
    // Any path outside /admin passes, including /health and a look-alike such as "/administrator".
    if (request.path != "/admin" && !request.path.starts_with("/admin/")) {
        return true;
    }
    const bool changes = request.method != "GET" && request.method != "HEAD";
    const std::string origin = request.get_header_value("Origin");
    std::string why;
    if (!OwnHost(request.get_header_value("Host"), port)) {
        why = "the admin pages answer only the service's own host (127.0.0.1 or localhost with its port)";
    } else if (changes && request.has_header("Origin") &&
               (origin.size() < 7 || !origin.starts_with("http://") || !OwnHost(origin.substr(7), port))) {
        why = "the admin controls take no request from another origin";
    } else {
        return true;
    }
    ReplyJson(response, 403, {{"status", 403}, {"message", QString::fromStdString(why)}});
    return false;
}

void AdminApi::Register(httplib::Server& server, ServiceContext& context)
{
    // Each handler is wrapped so that it receives the context. /health is registered without it
    // and always answers "ok".
    const auto bind = [&context](auto handler) { return WithContext(context, handler); };
    server.Get("/admin", bind(Page));
    server.Get("/admin/sms", bind(Sms));
    server.Post("/admin/notice", bind(Notice));
    server.Post("/admin/drop", bind(Drop));
    server.Post("/admin/block", bind(Block));
    server.Post("/admin/silent", bind(Silent));
    server.Post("/admin/im-outage", bind(ImOutage));
    server.Post("/admin/sms-age", bind(SmsAge));
    server.Post("/admin/fault", bind(Fault));
    server.Get("/admin/tracks", bind(Tracks));
    server.Get("/health",
               [](const Request&, Response& response) { response.set_content("ok", "text/plain"); });
}
