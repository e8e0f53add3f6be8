#include "http/errors.hpp"
#include "routes/context.hpp"

namespace pelko {

void register_health_routes(Router& router, ServiceContext&) {
  // Answered on the I/O thread: it must stay quick while the workers are busy.
  // The answer never changes, so it is written once.
  static const std::string body =
      dump_json({{"status", "ok"}, {"version", PELKO_ACCOUNT_SERVICE_VERSION}});
  router.get(
      "/api/health",
      [](const http::Request&, http::Response& res) { res.set_content(body, "application/json"); },
      {.nonblocking = true});
}

}  // namespace pelko
