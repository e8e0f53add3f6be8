#pragma once
// One interface for every model provider an agent can name: the offline
// responder and any OpenAI-compatible endpoint.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::providers {

// A file sent with a user message, in the form the model reads it.
struct AttachedFile {
  std::string name;
  std::string content_type;
  std::int64_t size = 0;
  // Text and PDF files: the fenced block the model reads; an image the model
  // cannot see: a short note saying so.
  std::string text{};
  std::string image_url{};   // an image the model sees: a data: URL, never a fetchable address
  std::string first_line{};  // text and PDF files: their first line that says something
};

struct ChatTurn {
  std::string role;  // "system", "user" or "assistant"
  std::string content;
  std::vector<AttachedFile> attachments{};
};

// The text a model reads for `turn`: its content, then each attachment's text.
std::string turn_text(const ChatTurn& turn);

struct CompletionRequest {
  std::string model;
  std::vector<ChatTurn> messages;  // the agent's instruction and memories come first
  std::string agent_name;
};

struct Completion {
  std::string text;
  std::int64_t prompt_tokens = 0;
  std::int64_t completion_tokens = 0;
};

// The kinds the routes turn into answers, each with a code of its own
// (routes/provider_errors.hpp): time-outs 504, quota 429, the rest 502; a
// cancelled call has nobody left to answer.
// timeout: our own limit on the whole answer ran out; first_byte_timeout:
// the provider sent nothing within its first-byte limit; provider_timeout:
// the provider itself answered 504 or 408. key_refused: the provider turned
// the key down (401/403); unreachable: no connection at all (DNS, connect,
// TLS); upstream: an answer that failed or cannot be read.
enum class FailureKind {
  timeout,
  first_byte_timeout,
  provider_timeout,
  quota,
  upstream,
  cancelled,
  key_refused,
  unreachable
};

struct ProviderFailure {
  FailureKind kind = FailureKind::upstream;
  std::string message;  // our own text, safe to show (no secrets)
  // What the provider itself said, kept apart for a details view: its HTTP
  // status (0 when none came) and its own message or transport error, cut.
  int provider_status = 0;
  std::string provider_message{};
  std::string partial{};  // the answer's text that arrived before the failure
};

// Called with each piece of the answer as it arrives.
using DeltaSink = std::function<void(std::string_view)>;

using CompletionResult = std::expected<Completion, ProviderFailure>;

// Set when the client has gone; providers stop their upstream call soon after.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
inline CancelFlag make_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }

class ModelProvider {
 public:
  virtual ~ModelProvider() = default;
  // True for the responder that answers without a model.
  virtual bool offline() const = 0;
  // Asks for the answer as a stream: each piece goes to `on_delta` (may be
  // empty) as it arrives, and the whole answer is the result.
  virtual CompletionResult stream(const CompletionRequest& request, const CancelFlag& cancelled,
                                  const DeltaSink& on_delta) = 0;
  CompletionResult complete(const CompletionRequest& request, const CancelFlag& cancelled) {
    return stream(request, cancelled, {});
  }
};

struct Timeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{120'000};
  std::chrono::milliseconds first_byte{kDefaultFirstByteTimeout};
  static constexpr std::chrono::milliseconds kDefaultFirstByteTimeout{30'000};
};

}  // namespace pelko::providers
