// A model provider's answer, read by the provider itself: each input is the
// status and content type (first byte) and body of the answer a stand-in endpoint on loopback
// gives to one completion call.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "providers/openai_provider.hpp"

namespace {

using namespace pelko::providers;

// Sixteen entries, so the low four bits of the first byte pick the status and bit 0x10 stays free
// to pick the content type: 0x14 gives 201 as an event stream, 0x04 gives 201 as JSON. The
// repeated 200 makes a plain success come up more often.
constexpr int kStatuses[] = {200, 200, 200, 200, 201, 400, 401, 403,
                             404, 408, 429, 500, 502, 503, 504, 302};

void require(bool holds) {
  if (!holds) __builtin_trap();
}

// Answers every connection with the answer set for the current input, after
// reading the whole request (closing earlier could reset the connection
// before the client reads the answer).
class StandInEndpoint {
 public:
  // The port is left at zero, so the kernel picks a free one and getsockname reads it back.
  // Listening starts before the thread does, so an early connection waits in the backlog.
  StandInEndpoint() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    require(listener_ >= 0 &&
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener_, 16) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    port_ = ntohs(address.sin_port);
    // The detached thread has no way to end and keeps using this object, which is why the one
    // instance is a static.
    std::thread([this] { serve(); }).detach();
  }

  int port() const { return port_; }

  void set_answer(std::string answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }

 private:
  void serve() {
    while (true) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      read_request(client);
      std::string answer;
      {
        // Copied under the lock, so that a slow client does not hold up set_answer while the bytes
        // go out.
        std::lock_guard lock(mutex_);
        answer = answer_;
      }
      std::string_view rest = answer;
      while (!rest.empty()) {
        // One send may take only part of the answer. MSG_NOSIGNAL turns a connection the client
        // has closed into an error return instead of a SIGPIPE that would end the fuzzer.
        const auto sent = send(client, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(sent));
      }
      close(client);
    }
  }

  static void read_request(int client) {
    std::string request;
    char buffer[4096];
    // Stays at npos until the blank line is in, so the loop goes on reading; then it becomes the
    // full request size. With the blank line at 100 and a length of 20, that is 100 + 4 + 20 =
    // 124.
    std::size_t wanted = std::string::npos;
    while (request.size() < wanted) {
      const auto got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<std::size_t>(got));
      const auto head_end = request.find("\r\n\r\n");
      if (wanted == std::string::npos && head_end != std::string::npos) {
        const auto length = request.find("Content-Length: ");
        // A match past the head belongs to the body and counts as no length, as does npos; 16
        // skips the header's name, colon and space.
        wanted = head_end + 4 +
                 (length < head_end ? std::stoul(request.substr(length + 16)) : std::size_t{0});
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::string answer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Built before the provider, whose base URL needs the port; both serve all inputs of the run.
  static StandInEndpoint endpoint;
  static OpenAiProvider provider(OpenAiSettings{
      .base_url = "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/v1",
      .model = "fuzz-model",
      .api_key_env = {},
      .timeouts = {std::chrono::milliseconds(5'000), std::chrono::milliseconds(5'000)},
      .max_answer_bytes = 64 * 1024});

  const int status = kStatuses[data[0] % std::size(kStatuses)];
  // Half the answers are read as a stream of server-sent events.
  const char* type = (data[0] & 0x10) != 0 ? "text/event-stream" : "application/json";
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto message = upstream_message(body, 300);
  // The result may run three bytes over the limit passed in.
  require(message.size() <= 303);

  // Must be set before the call below connects. The length is the body's true size, so the framing
  // stays valid whatever the fuzzed bytes are.
  endpoint.set_answer("HTTP/1.1 " + std::to_string(status) + " Fuzz\r\nContent-Type: " + type +
                      "\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
  CompletionRequest request;
  request.messages.push_back({"user", "Hello"});
  const auto result = provider.complete(request, make_cancel_flag());
  // An error or redirect status must never come out as a completion, nor a success with empty
  // text.
  if (result) require(!result->text.empty() && status / 100 == 2);
  return 0;
}
