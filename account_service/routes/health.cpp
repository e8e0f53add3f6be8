#include "http/errors.hpp"
#include "routes/context.hpp"

namespace pelko {

void register_health_routes(Router& router, ServiceContext&) {
  router.get("/api/health", [](const httplib::Request&, httplib::Response& res) {
    send_json(res, {{"status", "ok"}, {"version", PELKO_ACCOUNT_SERVICE_VERSION}});
  });
}

}  // namespace pelko
