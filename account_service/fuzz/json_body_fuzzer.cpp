// A JSON request body as the routes read it: the object check, the typed
// field readers, the chat-completions request and the message send time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "conversation/chat_json.hpp"
#include "conversation/completion_input.hpp"
#include "http/json_body.hpp"

namespace {

using namespace pelko;

constexpr std::size_t kBodyLimit = 1024 * 1024;

// A trap, unlike assert, still stops the run when NDEBUG is defined.
void require(bool holds) {
  if (!holds) __builtin_trap();
}

void read_fields(const nlohmann::json& body) {
  if (const auto name = string_field(body, "name", 64)) require(name->size() <= 64);
  (void)optional_string_field(body, "model");
  (void)integer_field(body, "count");
  (void)optional_bool_field(body, "stream");
  // The outer test asks whether the read succeeded, the inner one whether it gave a value; only
  // then is there text to parse.
  if (const auto sent = optional_string_field(body, "sendTime"); sent && *sent) {
    (void)chat::parse_iso_ms(**sent);
  }
  if (const auto input = chat::read_completion_input(body)) {
    require(!input->turns.empty());
    if (input->attachments) {
      // The attachments are carried on as serialized text, so they must parse as JSON again.
      require(nlohmann::json::accept(*input->attachments));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  http::Request req;
  // The header is the same for every input, so the fuzzed bytes vary the body alone.
  req.headers.emplace("Content-Type", "application/json; charset=utf-8");
  req.body.assign(reinterpret_cast<const char*>(data), size);
  if (const auto body = read_json_object(req, kBodyLimit)) {
    require(body->is_object());
    read_fields(*body);
  }
  return 0;
}
