/*
 * Sends a conversation to an OpenAI-compatible server and turns whatever comes back into one
 * Completion or one ProviderFailure. stream() builds the JSON request and makes a blocking call,
 * during which a ChatStream reads event-stream bytes and passes on the text. The outcome is then
 * sorted in a fixed order: a failure inside the stream, a failure of the transfer, a finished
 * stream, an error status, and last a plain JSON answer from a server that did not stream. Text
 * that had already arrived goes along as partial where a stream breaks, so the caller can keep it.
 */
#include "providers/openai_provider.hpp"

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "outbound/http_client.hpp"
#include "providers/chat_stream.hpp"
#include "util/text.hpp"

namespace pelko::providers {

namespace {

using nlohmann::json;

// Steps back while the first dropped byte is a UTF-8 continuation byte, so no character is split:
// "abcéf" with limit 4 becomes "abc...". The dots are added beyond the limit.
std::string cut(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t at = limit;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return text.substr(0, at) + "...";
}

constexpr const char* kStreamCut =
    "The model provider's stream ended before the answer was complete.";

// Rounds to the nearest tenth and leaves out a zero tenth: 1500 ms gives "1.5 seconds", 10000 ms
// "10 seconds" and 1000 ms "1 second", the one singular form.
std::string seconds_text(std::chrono::milliseconds ms) {
  const auto tenths = (ms.count() + 50) / 100;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text + (text == "1" ? " second" : " seconds");
}

ProviderFailure failure(FailureKind kind, std::string message) {
  return {kind, std::move(message), {}};
}

// Looks for "quota" within error.code and error.type, so a code such as "insufficient_quota" is
// recognised whatever the HTTP status. A body that failed to parse is not an object and gives
// false.
bool names_quota(const json& body) {
  if (!body.is_object() || !body.contains("error") || !body["error"].is_object()) return false;
  const auto& error = body["error"];
  for (const char* field : {"code", "type"}) {
    if (error.contains(field) && error[field].is_string()) {
      const auto value = error[field].get<std::string>();
      if (value.find("quota") != std::string::npos) return true;
    }
  }
  return false;
}

// Content may be a string or a list of parts, whose texts are joined without a separator. Null or
// any other shape gives an empty string, which stream() treats as no answer.
std::string content_text(const json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string text;
  if (content.is_array()) {
    for (const auto& part : content) {
      // Parts of other shapes (images, refusals, odd types) carry no answer text.
      if (!part.is_object()) continue;
      const auto type = part.find("type");
      const auto part_text = part.find("text");
      if (type != part.end() && *type == "text" && part_text != part.end() &&
          part_text->is_string()) {
        text += part_text->get<std::string>();
      }
    }
  }
  return text;
}

// A plain string unless the turn carries images; then the chat-completions
// list of parts: the text, then each image as a data: URL.
json message_content(const ChatTurn& turn) {
  const auto text = turn_text(turn);
  json images = json::array();
  for (const auto& file : turn.attachments) {
    if (!file.image_url.empty())
      images.push_back({{"type", "image_url"}, {"image_url", {{"url", file.image_url}}}});
  }
  // Turns without images keep the plain string form, which servers that know nothing of content
  // parts can read too.
  if (images.empty()) return text;
  json parts = json::array();
  // A turn with images but no words sends no text part rather than an empty one.
  if (!text.empty()) parts.push_back({{"type", "text"}, {"text", text}});
  for (auto& image : images) parts.push_back(std::move(image));
  return parts;
}

}  // namespace

// Finds the readable part of an error body: {"error": "text"} and {"error": {"message": "text"}}
// both give "text". Anything else, such as an HTML page from a proxy, is returned as it is,
// trimmed and cut to the limit. ChatStream uses it for errors that arrive mid-stream.
std::string upstream_message(const std::string& body, std::size_t limit) {
  const json parsed = json::parse(body, nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) {
    const auto it = parsed.find("error");
    if (it != parsed.end()) {
      if (it->is_string()) return cut(text::trim(it->get<std::string>()), limit);
      if (it->is_object() && it->contains("message") && (*it)["message"].is_string()) {
        return cut(text::trim((*it)["message"].get<std::string>()), limit);
      }
    }
  }
  return cut(text::trim(body), limit);
}

// stream() appends "/chat/completions", so a base ending in "/v1/" must lose its slash or the path
// would contain "//".
OpenAiProvider::OpenAiProvider(OpenAiSettings settings) : settings_(std::move(settings)) {
  while (settings_.base_url.ends_with('/')) settings_.base_url.pop_back();
}

CompletionResult OpenAiProvider::stream(const CompletionRequest& request,
                                        const CancelFlag& cancelled, const DeltaSink& on_delta) {
  json messages = json::array();
  for (const auto& turn : request.messages)
    messages.push_back({{"role", turn.role}, {"content", message_content(turn)}});

  outbound::HttpRequest call;
  call.url = settings_.base_url + "/chat/completions";
  // A model named in the request wins over the configured one. include_usage asks for the chunk
  // with token counts that ChatStream reads. The replace handler swaps invalid UTF-8 in a message
  // for U+FFFD; the default handler would throw and lose the whole request.
  call.body = json{{"model", request.model.empty() ? settings_.model : request.model},
                   {"messages", std::move(messages)},
                   {"stream", true},
                   {"stream_options", {{"include_usage", true}}}}
                  .dump(-1, ' ', false, json::error_handler_t::replace);
  call.headers = {"Content-Type: application/json", "Accept: text/event-stream, application/json"};
  // The setting holds the name of an environment variable, not the key itself. With no name set,
  // or no value found, the request goes out without an Authorization header.
  if (!settings_.api_key_env.empty()) {
    if (auto key = secret_from_env(settings_.api_key_env))
      call.headers.push_back("Authorization: Bearer " + *key);
  }
  call.connect_timeout = settings_.timeouts.connect;
  call.total_timeout = settings_.timeouts.total;
  call.first_byte_timeout = settings_.timeouts.first_byte;
  call.max_body_bytes = settings_.max_answer_bytes;
  call.cancelled = cancelled;
  // Events are read as they arrive; an answer in any other form (an error,
  // or a server that ignores `stream`) is collected and read whole.
  ChatStream reader;
  // Only a 2xx event stream goes to the reader. The type is compared by its beginning because
  // parameters such as "; charset=utf-8" may follow it.
  call.chunks_for = [](long status, std::string_view type) {
    return status / 100 == 2 && type.starts_with("text/event-stream");
  };
  // When the reader fails, false stops the transfer and perform() reports it as cancelled. That is
  // why reader.error() is looked at before the failure kinds: otherwise a broken stream would pass
  // for a cancellation by the user. The captured references stay valid because perform() blocks.
  call.on_chunk = [&](std::string_view bytes) { return reader.feed(bytes, on_delta); };
  auto answered = outbound::perform(call);
  const auto with_partial = [&](ProviderFailure f) {
    f.partial = reader.text();
    return std::unexpected(std::move(f));
  };
  if (reader.error()) return with_partial(failure(FailureKind::upstream, *reader.error()));
  // The key lives in this frame only; wipe the copy in the header text.
  for (auto& line : call.headers) std::fill(line.begin(), line.end(), '\0');

  if (!answered) {
    const auto& error = answered.error();
    switch (error.kind) {
      case outbound::FailureKind::cancelled:
        return with_partial(failure(FailureKind::cancelled, "Request cancelled."));
      case outbound::FailureKind::timeout:
        return with_partial(
            failure(FailureKind::timeout, "The model provider did not finish its answer within " +
                                              seconds_text(settings_.timeouts.total) + "."));
      // No byte of the body had come, so there is no partial text to attach.
      case outbound::FailureKind::first_byte_timeout:
        return std::unexpected(failure(FailureKind::first_byte_timeout,
                                       "The model provider sent nothing within " +
                                           seconds_text(settings_.timeouts.first_byte) +
                                           "; it may be overloaded or the model may be loading."));
      case outbound::FailureKind::too_large:
        return with_partial(failure(FailureKind::upstream,
                                    "The model provider's answer is larger than " +
                                        std::to_string(settings_.max_answer_bytes) + " bytes."));
      case outbound::FailureKind::connect:
      case outbound::FailureKind::dns: {
        // No connection came about: the name or the address failed.
        auto down = failure(FailureKind::unreachable,
                            "Cannot reach the model provider: " +
                                (error.detail.empty() ? error.message : error.detail + "."));
        // The transport's own words are also kept apart, without our sentence around them.
        down.provider_message = error.detail.empty() ? error.message : error.detail;
        return std::unexpected(std::move(down));
      }
      default: {
        // A connection that breaks mid-stream is the provider's answer ending early.
        if (!reader.text().empty()) return with_partial(failure(FailureKind::upstream, kStreamCut));
        auto broken = failure(FailureKind::upstream,
                              "The model provider's answer broke off: " +
                                  (error.detail.empty() ? error.message : error.detail + "."));
        broken.provider_message = error.detail.empty() ? error.message : error.detail;
        return with_partial(std::move(broken));
      }
    }
  }
  if (answered->chunked) {
    // A connection that closes normally does not prove that the answer is whole. Without "[DONE]"
    // or a finish reason it is reported as cut off, with the text so far as partial.
    if (!reader.complete()) return with_partial(failure(FailureKind::upstream, kStreamCut));
    if (reader.text().empty()) {
      return std::unexpected(
          failure(FailureKind::upstream, "The model provider's answer has no message content."));
    }
    return Completion{reader.text(), reader.prompt_tokens(), reader.completion_tokens()};
  }
  const long status = answered->status;
  const std::string& raw = answered->body;
  // Parsed before the status is judged, because names_quota() needs the body of an error answer. A
  // body that is not JSON is a fault only for a 2xx status, further down.
  const json body = json::parse(raw, nullptr, false);
  // The provider's own status and words travel apart from our sentence.
  const auto refused = [&](FailureKind kind, std::string text) {
    auto refusal = failure(kind, std::move(text));
    refusal.provider_status = static_cast<int>(status);
    refusal.provider_message = upstream_message(raw);
    return std::unexpected(std::move(refusal));
  };
  // Comes before the other statuses so that the body's code decides: a 403 with
  // "insufficient_quota" is reported as a quota problem, not as a refused key.
  if (status == 429 || (status >= 400 && names_quota(body))) {
    auto message = upstream_message(raw);
    return refused(FailureKind::quota, "The model provider's quota or rate limit was reached" +
                                           (message.empty() ? std::string(".") : ": " + message) +
                                           " Try again later.");
  }
  // The server itself reported running out of time; our own time-outs were handled above under
  // different kinds.
  if (status == 504 || status == 408) {
    auto message = upstream_message(raw);
    return refused(FailureKind::provider_timeout,
                   "The model provider reported a time-out (HTTP " + std::to_string(status) + ")" +
                       (message.empty() ? std::string(".") : ": " + message));
  }
  if (status == 401 || status == 403) {
    return refused(FailureKind::key_refused,
                   "The model provider refused the API key (HTTP " + std::to_string(status) + ").");
  }
  // Takes the statuses left over, redirects included, since the HTTP client does not follow them.
  if (status < 200 || status >= 300) {
    auto message = upstream_message(raw);
    return refused(FailureKind::upstream,
                   "The model provider answered HTTP " + std::to_string(status) +
                       (message.empty() ? std::string(".") : ": " + message));
  }
  if (body.is_discarded() || !body.is_object()) {
    return std::unexpected(
        failure(FailureKind::upstream, "The model provider's answer is not valid JSON."));
  }
  Completion done;
  const auto choices = body.find("choices");
  if (choices != body.end() && choices->is_array()) {
    // The first choice with some text wins; choices without a message or with empty content are
    // passed over.
    for (const auto& choice : *choices) {
      if (!choice.is_object() || !choice.contains("message") || !choice["message"].is_object())
        continue;
      const auto& message = choice["message"];
      if (!message.contains("content")) continue;
      done.text = content_text(message["content"]);
      if (!done.text.empty()) break;
    }
  }
  if (done.text.empty()) {
    return std::unexpected(
        failure(FailureKind::upstream, "The model provider's answer has no message content."));
  }
  if (const auto usage = body.find("usage"); usage != body.end() && usage->is_object()) {
    // A count that is missing or not an integer becomes 0 rather than failing an answer whose text
    // is good.
    const auto count = [&](const char* name) -> std::int64_t {
      const auto it = usage->find(name);
      return it != usage->end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
    };
    done.prompt_tokens = count("prompt_tokens");
    done.completion_tokens = count("completion_tokens");
  }
  // The whole text goes out as a single delta, so a caller that shows only deltas also sees an
  // answer that was not streamed.
  if (on_delta) on_delta(done.text);
  return done;
}

}  // namespace pelko::providers
