#pragma once
// The event-driven HTTP/1.1 engine: a fixed set of I/O threads serves every
// connection; limits are checked as the bytes arrive, and what breaks them is
// refused at once in the error form. The engine knows nothing of routes: it
// asks `body_limit` how large a body may be and hands each complete request
// to `dispatch`, which answers through the Responder whenever it is ready.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pelko/result.hpp"
#include "http/message.hpp"

namespace pelko::http {

struct EngineLimits {
  std::size_t max_header_count = 100;
  std::size_t max_header_bytes = 16 * 1024;
  std::size_t max_url_bytes = 8 * 1024;
  std::chrono::milliseconds request_timeout{15'000};
  std::chrono::milliseconds keep_alive_timeout{30'000};
  std::size_t max_connections_per_address = 512;
  int io_threads = 1;
};

class Engine {
 public:
  using BodyLimit = std::function<std::size_t(std::string_view method, std::string_view path)>;
  using Dispatch = std::function<void(Request&&, Responder)>;
  // Called once per answered request (and per refusal), after the answer is sent.
  using Completed = std::function<void(std::string_view method, std::string_view path, int status,
                                       std::optional<std::chrono::microseconds> duration)>;

  Engine(EngineLimits limits, BodyLimit body_limit, Dispatch dispatch, Completed completed);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Binds and listens; returns the port (useful with port 0).
  Result<int> bind(const std::string& host, int port);
  // Serves until `stop`, on the calling thread and io_threads - 1 more.
  Status run();
  // Safe from any thread, also before `run`.
  void stop();
  bool running() const;

  struct State;  // shared with the connections, in engine.cpp

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pelko::http
