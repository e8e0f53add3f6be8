/*
 * Assembles the HTTP service and carries each request from the engine to its answer. The engine
 * calls back for the body limit, for handling and for the log line; the first two look the path up
 * in the router. A matched request runs on a worker thread, or at once if its route is marked
 * nonblocking, and route() calls the handler or produces the error answer. The callbacks hold
 * `this`, so the destructor stops the engine and the workers before it takes the routes away.
 */
#include "app/server.hpp"

#include "routes/account_services.hpp"
#include "routes/chat_routes.hpp"
#include "routes/files_routes.hpp"

#include <algorithm>
#include <exception>
#include <thread>

#include "http/errors.hpp"

namespace pelko {

namespace {

// Builds the Allow header: "GET" and "POST" give "GET, POST".
std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// Zero or a negative number in the config means that no count was chosen.
int default_threads(int configured, int fallback) { return configured > 0 ? configured : fallback; }

// hardware_concurrency() may return 0 when the count is unknown, hence the minimum of 1.
int cores() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

http::EngineLimits limits_of(const Config& config) {
  http::EngineLimits limits;
  limits.max_header_count = config.max_header_count;
  limits.max_header_bytes = config.max_header_bytes;
  limits.max_url_bytes = config.max_url_bytes;
  limits.request_timeout = std::chrono::milliseconds(config.request_timeout_ms);
  limits.keep_alive_timeout = std::chrono::milliseconds(config.keep_alive_timeout_ms);
  limits.max_connections_per_address = config.max_connections_per_address;
  // Without a configured value, 2 cores give 2 I/O threads and 16 cores give 4.
  limits.io_threads = default_threads(config.io_threads, std::min(cores(), 4));
  return limits;
}

}  // namespace

// Members are initialised in the order of their declaration. `config_` comes first because later
// initialisers read it, and they must use the member since the parameter has been moved from. By
// default 1 core gives 4 workers and 8 cores give 16.
HttpServer::HttpServer(Config config, Store& store, LogSink log)
    : config_(std::move(config)),
      store_(store),
      log_(std::move(log)),
      sessions_(store_, std::chrono::hours(config_.session_ttl_hours)),
      ctx_{config_, store_, sessions_, log_},
      // Handlers block on hashing and the database; a few per core keeps
      // the cores busy while one waits on the disk.
      workers_(default_threads(config_.worker_threads, std::max(4, 2 * cores()))) {
  // The engine is created before any route is registered. That works because the callbacks look
  // into `router_` when a request arrives, not now.
  engine_ = std::make_unique<http::Engine>(
      limits_of(config_),
      [this](std::string_view method, std::string_view path) {
        // Only routes declared as uploads get the larger limit; a path that matches nothing gets
        // the JSON limit.
        const auto match = router_.find(method, path);
        return match.handler != nullptr && match.body == http::BodyClass::upload
                   ? config_.max_upload_bytes
                   : config_.max_json_body_bytes;
      },
      [this](http::Request&& req, http::Responder done) {
        auto match = router_.find(req.method, req.path);
        // Runs on the thread that made the callback, so a handler marked nonblocking must not wait
        // on hashing or the database.
        if (match.nonblocking) return route(std::move(req), std::move(done), std::move(match));
        // `mutable` lets the task move its captures into route(); without it they would be const.
        // `match.handler` is a pointer, so the routes must stay in place until the workers are
        // done.
        workers_.post([this, req = std::move(req), done = std::move(done),
                       match = std::move(match)]() mutable {
          route(std::move(req), std::move(done), std::move(match));
        });
      },
      [this](std::string_view method, std::string_view path, int status,
             std::optional<std::chrono::microseconds> duration) {
        log_(request_log_line(method, path, status, duration));
      });
  register_health_routes(router_, ctx_);
  register_auth_routes(router_, ctx_);
  register_agent_routes(router_, ctx_);
  register_agent_management_routes(router_, ctx_);
  register_account_routes(router_, ctx_);
  register_chat_routes(router_, ctx_);
  register_file_routes(router_, ctx_);
}

HttpServer::~HttpServer() {
  // Comes first so that the engine is told to stop before the pool that it posts to.
  engine_->stop();
  // Handlers finish (their answers go nowhere) before the engine goes.
  workers_.stop();
  // Route state ends here, while the engine can still take the answers of
  // work that outlives a handler (upstream model calls are cancelled and
  // joined when their routes go).
  router_ = Router{};
  engine_.reset();
}

// Last stop for each request. A handler's exception is turned into an internal error answer here
// instead of escaping into a worker or engine thread. `done` is passed to the handler without a
// move, so the catch blocks can still use it.
void HttpServer::route(http::Request&& req, http::Responder done, Router::Match match) {
  if (match.handler == nullptr) return answer_unrouted(req, match.allowed, done);
  req.path_params = std::move(match.path_params);
  try {
    (*match.handler)(std::move(req), done);
  } catch (const std::exception& e) {
    http::Response res;
    internal_error(ctx_, res, e.what());
    done(std::move(res));
  } catch (...) {
    http::Response res;
    internal_error(ctx_, res, "unknown exception");
    done(std::move(res));
  }
}

void HttpServer::answer_unrouted(const http::Request& req, const std::vector<std::string>& allowed,
                                 http::Responder& done) {
  http::Response res;
  // A product path answers a guest 401 whether or not the route exists, so
  // guests cannot map the product API.
  if (req.path.starts_with(kProductPrefix)) {
    // Three outcomes: a failed lookup is an internal error, no user is a 401, and only a signed-in
    // user goes on to learn whether the path exists.
    auto user = current_user(ctx_, req);
    if (!user) {
      internal_error(ctx_, res, user.error());
      return done(std::move(res));
    }
    if (!*user) {
      send_error(res, errors::unauthorized());
      return done(std::move(res));
    }
  }
  // A non-empty list means that the path exists under other methods, which makes this a 405 and
  // not a 404.
  if (!allowed.empty()) {
    send_error(res, errors::method_not_allowed());
    res.set_header("Allow", join(allowed, ", "));
  } else {
    send_error(res, errors::not_found());
  }
  done(std::move(res));
}

Result<int> HttpServer::bind() { return engine_->bind(config_.host, config_.port); }

Status HttpServer::run() { return engine_->run(); }

}  // namespace pelko
