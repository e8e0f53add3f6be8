#pragma once
// The config keys of attachments, voice input and invitations.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "config/config.hpp"

namespace pelko {

enum class ConfigKey { unknown, applied };

// Applies `key` when it is one of this area's keys. An invalid value fails
// with the message for the config error; another key answers `unknown`.
Result<ConfigKey> apply_upload_key(Config& config, const std::string& key,
                                   const nlohmann::json& value);

}  // namespace pelko
