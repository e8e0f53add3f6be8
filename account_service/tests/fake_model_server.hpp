#pragma once
// An OpenAI-compatible chat-completions endpoint on loopback for provider
// tests. Each mode answers one way; every request body is kept.
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelko::test {

// slow: silent for seconds, then an answer; trickle: a space every 25 ms;
// bad_key, forbidden: the provider refusing the key (401, 403);
// gateway_timeout: the provider's own 504. The stream modes answer
// server-sent events cut into awkward pieces (mid-line, mid-UTF-8):
// stream, the whole answer with a usage chunk and [DONE]; stream_error, an
// error event after the first deltas; stream_close, a hang-up after them;
// stream_stall, the first deltas and then only keep-alive comments until
// the peer hangs up.
enum class ModelMode {
  answer,
  slow,
  quota,
  server_error,
  malformed,
  long_answer,
  trickle,
  bad_key,
  forbidden,
  gateway_timeout,
  stream,
  stream_error,
  stream_close,
  stream_stall
};

class FakeModelServer {
 public:
  // Listens on the first free port of [first_port, last_port].
  FakeModelServer(int first_port, int last_port);
  ~FakeModelServer();

  void set_mode(ModelMode mode) { mode_ = mode; }
  void set_answer(std::string text);
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  std::vector<std::string> bodies();
  std::vector<std::string> authorizations();
  // Trickle mode: set when the first byte went out, and when the peer hung up.
  std::atomic<bool> trickle_started{false};
  std::atomic<bool> trickle_aborted{false};
  // Stream modes: the deltas the answer is cut into (joined: the answer).
  static std::vector<std::string> stream_deltas();
  std::atomic<bool> stall_started{false};
  std::atomic<bool> stall_aborted{false};

  static constexpr std::size_t kLongAnswerBytes = 2 * 1024 * 1024;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<ModelMode> mode_{ModelMode::answer};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::string answer_ = "Hello from the fake model.";
  std::vector<std::string> bodies_;
  std::vector<std::string> authorizations_;
};

}  // namespace pelko::test
