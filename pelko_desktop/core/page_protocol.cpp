/*
 * Fills the placeholder of a protocol text and turns a CommandError into the JSON the page
 * receives.
 */
#include "core/page_protocol.hpp"

namespace pelko {

std::string protocol_text(std::string_view text, std::string_view value) {
  std::string out(text);
  const std::size_t open = out.find('{');
  const std::size_t close = out.find('}', open);
  // Only the first braced field is replaced; a text without a complete pair comes back unchanged.
  if (open != std::string::npos && close != std::string::npos)
    out.replace(open, close - open + 1, value);
  return out;
}

CommandError not_allowed(std::string_view command) {
  return {FailureKind::NotAllowed, protocol_text(protocol::kNotAllowedMessage, command), {}};
}

nlohmann::json rejection_json(const CommandError& error) {
  return {{"kind", protocol::failure_kind_name(error.kind)}, {"message", error.message}};
}

}  // namespace pelko
