#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "pelko/result.hpp"

namespace pelko {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One page request as "fetch" receives it in its clientConfig, checked.
struct FetchConfig {
  std::string method;  // upper case for the standard methods
  std::string url;
  HeaderList headers;
  std::optional<std::vector<std::uint8_t>> body;
  int max_redirections = 20;
  std::optional<long> connect_timeout_ms;
};

// Checks every field; the error names the field and what is wrong with it
// (the caller puts it into the command's argument rejection).
Result<FetchConfig> parse_fetch_config(const nlohmann::json& client_config);

}  // namespace pelko
