#pragma once
// An OpenAI-compatible chat-completions stream (`stream: true`), read as its
// bytes arrive: text deltas, the usage chunk, "[DONE]", and an error event
// that can come mid-stream.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "providers/sse_parser.hpp"

namespace pelko::providers {

class ChatStream {
 public:
  using OnDelta = std::function<void(std::string_view)>;

  // False once the stream failed (error event, unreadable chunk, a line
  // past the limit); `error()` then says why.
  bool feed(std::string_view bytes, const OnDelta& on_delta);

  const std::string& text() const { return text_; }
  bool done() const { return done_; }
  // The answer is complete: "[DONE]" came, or a chunk gave its finish reason.
  bool complete() const { return done_ || finished_; }
  const std::optional<std::string>& error() const { return error_; }
  std::int64_t prompt_tokens() const { return prompt_tokens_; }
  std::int64_t completion_tokens() const { return completion_tokens_; }

 private:
  void on_event(const SseEvent& event, const OnDelta& on_delta);

  SseParser parser_;
  std::string text_;
  bool done_ = false;
  bool finished_ = false;
  std::optional<std::string> error_;
  std::int64_t prompt_tokens_ = 0;
  std::int64_t completion_tokens_ = 0;
};

}  // namespace pelko::providers
