#include "http/errors.hpp"
#include "routes/context.hpp"

namespace pelko {

void register_health_routes(Router& router, ServiceContext&) {
  // Answered on the I/O thread: it must stay quick while the workers are busy.
  router.get("/api/health",
             [](const http::Request&, http::Response& res) {
               send_json(res, {{"status", "ok"}, {"version", PELKO_ACCOUNT_SERVICE_VERSION}});
             },
             {.nonblocking = true});
}

}  // namespace pelko
