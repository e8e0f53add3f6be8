#pragma once
// The service put together: the HTTP engine with the configured limits, the
// sessions, every route, the worker pool their handlers run on, and the
// request log. It sits above http/ and routes/, so neither knows of it.
#include <memory>

#include "auth/sessions.hpp"
#include "config/config.hpp"
#include "http/engine.hpp"
#include "http/request_log.hpp"
#include "http/router.hpp"
#include "http/worker_pool.hpp"
#include "routes/context.hpp"
#include "store/store.hpp"

namespace pelko {

class HttpServer {
 public:
  HttpServer(Config config, Store& store, LogSink log = stderr_log_sink());
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // More routes can be added until `run` starts.
  Router& router() { return router_; }
  ServiceContext& context() { return ctx_; }

  // Binds the configured address; returns the port (useful with port 0).
  Result<int> bind();
  // Serves until `stop`; call `bind` first.
  Status run();
  // Safe from any thread, also before `run`.
  void stop() { engine_->stop(); }
  bool running() const { return engine_->running(); }

 private:
  void route(http::Request&& req, http::Responder done, Router::Match match);
  void answer_unrouted(const http::Request& req, const std::vector<std::string>& allowed,
                       http::Responder& done);

  Config config_;
  Store& store_;
  LogSink log_;
  SessionManager sessions_;
  Router router_;
  ServiceContext ctx_;
  http::WorkerPool workers_;
  std::unique_ptr<http::Engine> engine_;
};

}  // namespace pelko
