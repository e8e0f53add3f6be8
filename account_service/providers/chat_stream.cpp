/*
 * Turns the raw bytes of a chat-completions stream into text deltas, token counts and a verdict on
 * how the answer ended. feed() passes bytes to the SSE parser, which calls back for every event it
 * has read; on_event() then updates the shared state and forwards new text to the caller. An error
 * and "[DONE]" are both final: the first makes feed() return false from then on, the second makes
 * it accept and ignore further bytes.
 */
#include "providers/chat_stream.hpp"

#include <nlohmann/json.hpp>

#include "providers/openai_provider.hpp"

namespace pelko::providers {

namespace {

using nlohmann::json;

std::string delta_text(const json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string text;
  if (content.is_array()) {
    for (const auto& part : content) {
      if (part.is_object() && part.value("type", "") == "text" && part.contains("text") &&
          part["text"].is_string()) {
        text += part["text"].get<std::string>();
      }
    }
  }
  return text;
}

}  // namespace

bool ChatStream::feed(std::string_view bytes, const OnDelta& on_delta) {
  if (error_) return false;
  if (done_) return true;  // whatever follows "[DONE]" is not ours to read
  // One piece of bytes can hold several events, so the guard inside the callback drops those that
  // follow a failure or "[DONE]" within the same piece.
  const bool read = parser_.feed(bytes, [&](SseEvent&& event) {
    if (!error_ && !done_) on_event(event, on_delta);
  });
  if (!read && !error_) error_ = "The model provider's stream has a line that is too long.";
  return !error_;
}

void ChatStream::on_event(const SseEvent& event, const OnDelta& on_delta) {
  if (event.data == "[DONE]") {
    done_ = true;
    return;
  }
  // With exceptions switched off, bad JSON comes back as a discarded value instead of throwing
  // through the parser's callback.
  const json chunk = json::parse(event.data, nullptr, false);
  if (chunk.is_discarded() || !chunk.is_object()) {
    error_ = "The model provider's stream is not valid JSON.";
    return;
  }
  if (event.event == "error" || chunk.contains("error")) {
    const auto message = upstream_message(event.data);
    error_ = "The model provider failed mid-answer" +
             (message.empty() ? std::string(".") : ": " + message);
    return;
  }
  // Read before the choices, because the usage chunk's choices list is empty. Other chunks may
  // carry "usage": null, which the object check passes over so that it cannot reset the counts.
  if (const auto usage = chunk.find("usage"); usage != chunk.end() && usage->is_object()) {
    const auto count = [&](const char* name) -> std::int64_t {
      const auto it = usage->find(name);
      return it != usage->end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
    };
    prompt_tokens_ = count("prompt_tokens");
    completion_tokens_ = count("completion_tokens");
  }
  const auto choices = chunk.find("choices");
  if (choices == chunk.end() || !choices->is_array()) return;
  for (const auto& choice : *choices) {
    if (!choice.is_object() || choice.value("index", 0) != 0) continue;
    // A finish reason marks the answer complete but does not stop the reading, since the usage
    // chunk comes after it.
    if (const auto reason = choice.find("finish_reason");
        reason != choice.end() && reason->is_string()) {
      finished_ = true;
    }
    const auto delta = choice.find("delta");
    if (delta == choice.end() || !delta->is_object() || !delta->contains("content")) continue;
    const auto piece = delta_text((*delta)["content"]);
    if (piece.empty()) continue;
    text_ += piece;
    if (on_delta) on_delta(piece);
  }
}

}  // namespace pelko::providers
