/*
 * Validates a chat-completions body and turns it into a CompletionInput, stopping at the first
 * rule that is broken. read_completion_input sends each message through content_text, which
 * separates its text from its file parts; the text becomes a turn and the files refer to that turn
 * by index. The last user message is then read again for the question and its attachment records.
 * The digest is taken at the end, once the messages are known to be present.
 */
#include "conversation/completion_input.hpp"

#include "auth/crypto.hpp"
#include "util/text.hpp"

namespace pelko::chat {

using nlohmann::json;

namespace {

constexpr std::size_t kMaxMessages = 2000;
constexpr std::string_view kThreadPrefix = "thread:";

using text::trim;

ApiError bad(std::string message) { return errors::invalid_request(std::move(message)); }

// Object keys are kept sorted, so the dump is the same for the same values
// whatever order the client wrote them in.
std::string request_digest(const json& body) {
  // Only these two fields count, so requests that differ in "stream" alone share a digest. A
  // missing "user" and an explicit null also give the same one. The caller must have checked that
  // "messages" exists, since at() throws otherwise.
  const auto user = body.find("user");
  const json canonical = {{"thread", user == body.end() ? json(nullptr) : *user},
                          {"messages", body.at("messages")}};
  return token_digest(canonical.dump());
}

// Text parts joined; file and image parts are collected apart, to be read
// from the upload store once the request is accepted.
ApiResult<std::string> content_text(const json& content, json* attachments) {
  if (content.is_string()) return content.get<std::string>();
  if (!content.is_array())
    return std::unexpected(bad("Field \"content\" must be a string or a list of parts."));
  std::string text;
  for (const auto& part : content) {
    if (!part.is_object() || !part.contains("type") || !part["type"].is_string()) {
      return std::unexpected(bad("Every content part must be an object with a \"type\"."));
    }
    const auto type = part["type"].get<std::string>();
    if (type == "text") {
      if (!part.contains("text") || !part["text"].is_string()) {
        return std::unexpected(bad("A \"text\" part must carry a string \"text\"."));
      }
      // The line break goes only after text already collected, so empty leading parts leave no
      // blank line.
      if (!text.empty()) text += "\n";
      text += part["text"].get<std::string>();
    } else if (type == "image_url" || type == "file_url") {
      // The part keeps its data under a key named like its type, as in {"type": "image_url",
      // "image_url": {"url": "..."}}.
      const auto it = part.find(type);
      if (it == part.end() || !(it->is_object() || it->is_string())) {
        return std::unexpected(bad("A \"" + type + "\" part must carry \"" + type + "\"."));
      }
      // A bare string is wrapped into an object, so later code can read "url" the same way for
      // both forms.
      const json record = it->is_string() ? json{{"url", it->get<std::string>()}} : *it;
      if (!record.contains("url") || !record["url"].is_string()) {
        return std::unexpected(bad("An attachment must carry a string \"url\"."));
      }
      if (attachments != nullptr) attachments->push_back(record);
    } else {
      return std::unexpected(bad("Unknown content part type \"" + type + "\"."));
    }
  }
  return text;
}

}  // namespace

ApiResult<CompletionInput> read_completion_input(const json& body, bool event_stream_accepted) {
  // A null "stream" counts as absent.
  if (const auto it = body.find("stream"); it != body.end() && !it->is_null()) {
    if (!it->is_boolean()) return std::unexpected(bad("Field \"stream\" must be true or false."));
    if (it->get<bool>() && !event_stream_accepted) {
      return std::unexpected(
          bad("A streamed answer needs the header \"Accept: text/event-stream\"; "
              "otherwise send \"stream\": false."));
    }
  }
  const auto messages = body.find("messages");
  if (messages == body.end() || !messages->is_array() || messages->empty()) {
    return std::unexpected(bad("Field \"messages\" must be a non-empty list."));
  }
  if (messages->size() > kMaxMessages) {
    return std::unexpected(
        bad("Field \"messages\" holds more than " + std::to_string(kMaxMessages) + " messages."));
  }
  CompletionInput input;
  std::optional<std::size_t> last_user;
  for (std::size_t i = 0; i < messages->size(); ++i) {
    const auto& message = (*messages)[i];
    if (!message.is_object() || !message.contains("role") || !message["role"].is_string()) {
      return std::unexpected(bad("Every message must be an object with a \"role\"."));
    }
    const auto role = message["role"].get<std::string>();
    if (role != "user" && role != "assistant" && role != "system") {
      return std::unexpected(bad("A message role must be \"user\", \"assistant\" or \"system\"."));
    }
    if (!message.contains("content"))
      return std::unexpected(bad("Every message must carry \"content\"."));
    json attached = json::array();
    auto text = content_text(message["content"], &attached);
    if (!text) return std::unexpected(text.error());
    // The files were collected for every role so that a system or assistant message carrying them
    // is refused, not silently stripped.
    if (!attached.empty() && role != "user")
      return std::unexpected(bad("Only user messages can carry attachments."));
    for (const auto& record : attached) {
      // The turn is not yet added, so the current size is the index it will get: for the third
      // message it is 2. Adding the turn first would tie the files to the wrong message.
      input.attachment_refs.push_back({input.turns.size(), record["url"].get<std::string>(),
                                       record.contains("name") && record["name"].is_string()
                                           ? record["name"].get<std::string>()
                                           : std::string()});
    }
    input.turns.push_back({role, std::move(*text)});
    // Overwritten on each user message, so the newest one remains, even when assistant messages
    // follow it.
    if (role == "user") last_user = i;
  }
  if (!last_user) return std::unexpected(bad("The messages must include a user message."));
  json attachments = json::array();
  // The result is used unchecked because the same content already passed in the loop. The question
  // is trimmed here, while the turn keeps its text as sent.
  input.question = trim(*content_text((*messages)[*last_user]["content"], &attachments));
  // Left unset when there are no files, instead of holding an empty list.
  if (!attachments.empty()) input.attachments = attachments.dump();
  if (const auto user = body.find("user"); user != body.end() && !user->is_null()) {
    if (!user->is_string()) return std::unexpected(bad("Field \"user\" must be a string."));
    const auto value = user->get<std::string>();
    // The limit is in bytes and includes the prefix.
    if (value.size() > 512) return std::unexpected(bad("Field \"user\" is too long."));
    // "thread: abc " gives the key "abc". Any other value leaves the key empty but still enters
    // the digest.
    if (value.starts_with(kThreadPrefix))
      input.thread_key = trim(value.substr(kThreadPrefix.size()));
  }
  input.digest = request_digest(body);
  return input;
}

}  // namespace pelko::chat
