#include "http/server.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>

#include "http/errors.hpp"

namespace pelko {

namespace {

using Clock = std::chrono::steady_clock;

// A connection is served by one pool thread at a time, so the start of the
// request in flight can live in a thread-local slot between the pre-routing
// hook and the logger. Requests rejected before routing have no start.
thread_local std::optional<Clock::time_point> request_start;

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

}  // namespace

HttpServer::HttpServer(Config config, Store& store, LogSink log)
    : config_(std::move(config)),
      store_(store),
      log_(std::move(log)),
      sessions_(store_, std::chrono::hours(config_.session_ttl_hours)),
      router_(server_),
      ctx_{config_, store_, sessions_, log_} {
  install_handlers();
  register_health_routes(router_, ctx_);
  register_auth_routes(router_, ctx_);
  register_agent_routes(router_, ctx_);
}

void HttpServer::install_handlers() {
  // JSON routes check their own, smaller limit; this one bounds what the
  // HTTP layer reads into memory at all.
  server_.set_payload_max_length(std::max(config_.max_json_body_bytes, config_.max_upload_bytes));

  server_.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    request_start = Clock::now();
    // The HTTP layer would wait for the connection to close to find the end
    // of such a body; refuse it at once instead.
    const bool has_body_method = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
    if (has_body_method && !req.has_header("Content-Length") &&
        !req.has_header("Transfer-Encoding")) {
      send_error(res, errors::length_required());
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    std::optional<std::chrono::microseconds> duration;
    if (request_start) {
      duration = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - *request_start);
      request_start.reset();
    }
    // req.path never includes the query string.
    log_(request_log_line(req.method, req.path, res.status, duration));
  });

  server_.set_exception_handler(
      [this](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string detail = "unknown exception";
        try {
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          detail = e.what();
        } catch (...) {
        }
        internal_error(ctx_, res, detail);
      });

  // Statuses that reach this point without a body come from the HTTP layer
  // (malformed request, size limit, no route); give them the error form.
  server_.set_error_handler(httplib::Server::HandlerWithResponse(
      [this](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    ApiError error = errors::for_status(res.status);
    if (res.status == 404) {
      bool guest_on_product_path = false;
      if (req.path.starts_with(kProductPrefix)) {
        auto user = current_user(ctx_, req);
        guest_on_product_path = user && !*user;
      }
      if (guest_on_product_path) {
        error = errors::unauthorized();
      } else if (auto allowed = router_.allowed_methods(req.path); !allowed.empty()) {
        error = errors::method_not_allowed();
        res.set_header("Allow", join(allowed, ", "));
      }
    }
    send_error(res, error);
    return httplib::Server::HandlerResponse::Handled;
  }));
}

Result<int> HttpServer::bind() {
  errno = 0;
  int port = config_.port;
  if (port == 0) {
    port = server_.bind_to_any_port(config_.host);
    if (port < 0) port = 0;
  } else if (!server_.bind_to_port(config_.host, port)) {
    port = 0;
  }
  if (port == 0) {
    const int err = errno;
    return fail("cannot listen on " + config_.host + ":" + std::to_string(config_.port) +
                (err != 0 ? std::string(": ") + std::strerror(err) : std::string()));
  }
  return port;
}

Status HttpServer::run() {
  if (!server_.listen_after_bind()) return fail("the HTTP server stopped with an error");
  return {};
}

}  // namespace pelko
