#pragma once
// The page's script interface: the user script that defines window.__PELKO__
// and the pieces of the message protocol that do not need WebKit.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pelko/result.hpp"

namespace pelko {

// Name of the one script message handler the page posts to.
inline constexpr const char* kMessageHandlerName = "pelko";

// A fresh random secret (64 hex digits) for one page load.
std::string new_page_secret();

// Source of the user script injected at document start into the top frame.
// The secret lives only in the script's closure.
std::string user_script_source(std::string_view secret, std::string_view window_label);

struct PageMessage {
  std::string cmd;
  nlohmann::json args;
};

// Checks one message posted by the page: the secret must match (compared in
// constant time), cmd must be a text and args an object (missing args = {}).
Result<PageMessage> parse_page_message(const nlohmann::json& message, std::string_view secret);

// Serialises a value for a script: ASCII only, invalid UTF-8 replaced, so the
// text is a safe JavaScript expression.
std::string to_script_json(const nlohmann::json& value);

// "window.__PELKO__.runCallback(<id>, <payload>);"
std::string callback_script(std::uint32_t callback_id, const nlohmann::json& payload);

}  // namespace pelko
