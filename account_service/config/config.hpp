#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pelko/result.hpp"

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
  // Attachments and voice input (config/upload_config.cpp reads these keys).
  // Media types an attachment may have; "text/*" admits every text type.
  std::vector<std::string> upload_content_types = {
      "image/png",  "image/jpeg", "image/gif", "image/webp", "application/pdf", "text/*",
      "audio/webm", "audio/mp4",  "audio/ogg", "audio/mpeg", "audio/wav"};
  // An OpenAI-compatible API root ("https://host/v1"); empty: voice input is off.
  std::string transcription_base_url;
  std::string transcription_model = "gpt-4o-mini-transcribe";
  std::string transcription_api_key_env;  // the variable's name, never the key
  std::int64_t transcription_timeout_ms = 120'000;
  // Invitation e-mails a user may send per hour.
  int invitations_per_hour = 20;
  // Limits of the HTTP engine; each is checked as the bytes arrive.
  std::size_t max_header_count = 100;
  std::size_t max_header_bytes = 16 * 1024;  // all header lines together
  std::size_t max_url_bytes = 8 * 1024;
  std::int64_t request_timeout_ms = 15'000;     // first byte to last byte of one request
  std::int64_t keep_alive_timeout_ms = 30'000;  // idle time between requests
  std::size_t max_connections_per_address = 512;
  // Fixed thread counts: I/O threads serve every connection; workers run the
  // handlers' blocking work (hashing, database). 0 picks from the core count.
  int io_threads = 0;
  int worker_threads = 0;
  std::int64_t session_ttl_hours = 24 * 30;
  bool secure_cookies = false;
  // Names of environment variables; the secrets themselves never sit in the file.
  std::string telegram_bot_token_env;

  // Sign-in. Google needs both the client id and the key file (a JWKS
  // document or a PEM public key); without them its route says so.
  bool sign_up_enabled = true;
  std::string google_client_id;
  std::filesystem::path google_keys_file;
  // Origins ("https://app.example.org") the Google hand-off page may send the
  // user back to, besides the service's own; anything else is refused.
  std::vector<std::string> google_handoff_return_origins;
  std::string telegram_bot_name;  // the bot in sign-in paths; empty: any name
  std::string telegram_api_base = "https://api.telegram.org";
  std::int64_t telegram_auth_max_age_seconds = 24 * 3600;
  // Test and offline use only: codes also go to a 0600 file in the data folder.
  bool second_factor_code_sink = false;
  std::int64_t second_factor_code_ttl_seconds = 300;
  std::int64_t handoff_token_ttl_seconds = 120;
  std::int64_t password_reset_ttl_seconds = 3600;
  int sign_in_max_failures_per_account = 5;
  int sign_in_max_failures_per_address = 30;
  // New accounts one address may create per hour.
  int sign_ups_per_address_per_hour = 20;
  std::int64_t sign_in_failure_window_seconds = 900;
  // Reset links point here; empty: http://<host>:<port>.
  std::string public_base_url;
  // Mail goes to this program (argv, no shell, message on standard input);
  // without one, to "outbox.mbox" in the data folder.
  std::vector<std::string> mail_command;
  std::string mail_from = "pelko@localhost";
  // New users' agents use this provider until the admin moves them.
  std::string default_provider = "offline";
  // Credits a user may spend per 30-day period; 0: no limit (a local install).
  std::int64_t monthly_credits = 0;
  // Credits a user may spend per UTC day on completions; 0: no daily limit.
  std::int64_t daily_credits = 0;
  // Upstream model providers: time to connect, and for the whole answer.
  std::int64_t provider_connect_timeout_ms = 10'000;
  std::int64_t provider_timeout_ms = 120'000;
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

// The origin ("scheme://host[:port]", lower case, default port dropped) of an
// http or https address in plain ASCII; nullopt for anything else, including
// user info and characters browsers might read differently. `rest` gets what
// follows the host and port.
std::optional<std::string> http_origin(const std::string& address, std::string* rest = nullptr);

// Checks that span keys (the loopback rule); run after flags are applied.
Status validate(const Config& config);

// Creates the data, database and uploads folders owner-only, and tightens
// them and an existing database (with its WAL files) when others could read
// them; `note` gets one line per change. Fails when they cannot be made private.
Status prepare_data_dirs(const Config& config,
                         const std::function<void(const std::string&)>& note = {});

// Whether `name` can name an environment variable (letters, digits, '_', not
// starting with a digit).
bool valid_env_name(const std::string& name);

// A secret named by an environment variable; nullopt when unset or empty.
std::optional<std::string> secret_from_env(const std::string& variable);

}  // namespace pelko
