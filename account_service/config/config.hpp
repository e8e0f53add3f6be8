#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace pelko {

struct Config {
  std::string host = "127.0.0.1";
  int port = 8787;  // 0 picks a free port
  // Listening beyond loopback exposes sign-in to the network; it must be asked for.
  bool allow_non_loopback = false;
  std::filesystem::path data_dir;
  std::filesystem::path database;
  std::filesystem::path uploads_dir;
  std::size_t max_json_body_bytes = 1024 * 1024;
  std::size_t max_upload_bytes = 25 * 1024 * 1024;
  std::int64_t session_ttl_hours = 24 * 30;
  bool secure_cookies = false;
  // Names of environment variables; the secrets themselves never sit in the file.
  std::string telegram_bot_token_env;
  std::filesystem::path source;  // the file read, empty when none
};

std::filesystem::path default_config_path();
std::filesystem::path default_data_dir();

// Reads `file` when given (it must exist), else the default config path when it
// exists, else the defaults. Unknown keys are errors, so a typo never silently
// falls back to a default. Relative paths are taken from the file's folder.
Result<Config> load_config(const std::optional<std::filesystem::path>& file);

// "HOST:PORT", "[v6]:PORT" or ":PORT".
Status apply_listen(Config& config, const std::string& host_port);

bool is_loopback_host(const std::string& host);

// Checks that span keys (the loopback rule); run after flags are applied.
Status validate(const Config& config);

// Creates the database and uploads folders (owner-only when new).
Status prepare_data_dirs(const Config& config);

// Whether `name` can name an environment variable (letters, digits, '_', not
// starting with a digit).
bool valid_env_name(const std::string& name);

// A secret named by an environment variable; nullopt when unset or empty.
std::optional<std::string> secret_from_env(const std::string& variable);

}  // namespace pelko
