#pragma once

#include <string>

struct ServiceContext;
namespace httplib {
struct Request;
struct Response;
class Server;
} // namespace httplib

// The service's own pages and the controls tests use: the SMS codes it would have sent, server
// notices and dropped IM connections, refused accounts, armed faults and stored tracking records.
namespace AdminApi {
void Register(httplib::Server& server, ServiceContext& context);

// Whether a request of the admin paths may go on. They are for the service's own admin page, curl
// and the tests, never for a web page: the Host must name this service on the loopback address
// (a DNS-rebinding page names its own host), and a state-changing request may carry no Origin but
// the service's own (a page's fetch or form sends its origin, or "null"). A refused request is
// answered with 403 here. Other paths always go on.
[[nodiscard]] bool Admit(const httplib::Request& request, httplib::Response& response, int port);
} // namespace AdminApi
