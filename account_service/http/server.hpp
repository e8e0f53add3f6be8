#pragma once
// The HTTP front of the service: routes, the error form for everything the
// HTTP layer itself rejects, size limits and the request log.
#include <httplib.h>

#include "auth/sessions.hpp"
#include "config/config.hpp"
#include "http/request_log.hpp"
#include "http/router.hpp"
#include "routes/context.hpp"
#include "store/store.hpp"

namespace pelko {

class HttpServer {
 public:
  HttpServer(Config config, Store& store, LogSink log = stderr_log_sink());
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // More routes can be added until `run` starts.
  Router& router() { return router_; }
  ServiceContext& context() { return ctx_; }

  // Binds the configured address; returns the port (useful with port 0).
  Result<int> bind();
  // Serves until `stop`; call `bind` first.
  Status run();
  void stop() { server_.stop(); }
  bool running() const { return server_.is_running(); }

 private:
  void install_handlers();

  Config config_;
  Store& store_;
  LogSink log_;
  SessionManager sessions_;
  httplib::Server server_;
  Router router_;
  ServiceContext ctx_;
};

}  // namespace pelko
