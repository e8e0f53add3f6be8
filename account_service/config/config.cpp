/*
 * Builds the service's configuration and prepares the folders it names. load_config finds a JSON
 * file, runs its keys through apply_file and fills the storage paths still unset; apply_listen can
 * replace host and port, and validate judges the listening host. apply_file tries its own keys,
 * then the upload keys, then the sign-in keys, and refuses what remains, so a misspelt key stops
 * the load. Relative paths given to resolve start from the config file's folder. The bot token
 * stays out of the file, which only names an environment variable for it.
 */
#include "config/config.hpp"

#include "config/upload_config.hpp"
#include "store/private_files.hpp"
#include "util/text.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

namespace pelko {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kAppFolder = "pelko-account-service";

// A variable that is unset, empty or relative is ignored in favour of the folder under HOME.
// Without a usable HOME the result lies under /tmp, so ".config" becomes /tmp/.config.
fs::path xdg_dir(const char* variable, const char* home_fallback) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return value;
  }
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr && home[0] != '\0' ? home : "/tmp") / home_fallback;
}

// An absolute value stands as it is and a relative one is joined to base: with base /etc/pelko,
// "data" becomes /etc/pelko/data. An empty base leaves the value relative.
fs::path resolve(const fs::path& base, const std::string& value) {
  fs::path p(value);
  return p.is_absolute() || base.empty() ? p : base / p;
}

// doc.at throws for an absent key, so callers must pass a key they have found in doc.
Result<std::string> string_key(const json& doc, const std::string& key) {
  const auto& v = doc.at(key);
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) {
    return fail("config key \"" + key + "\" must be a non-empty string");
  }
  return v.get<std::string>();
}

// Both bounds are inclusive. Unsigned numbers above the signed maximum must be refused before the
// range tests, because get<std::int64_t> would wrap them: 18446744073709551615 would read as -1. A
// value written as 10.0 is a float to the parser and is refused.
Result<std::int64_t> integer_key(const json& doc, const std::string& key, std::int64_t min,
                                 std::int64_t max) {
  const auto& v = doc.at(key);
  if (!v.is_number_integer() ||
      (v.is_number_unsigned() &&
       v.get<std::uint64_t>() >
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) ||
      v.get<std::int64_t>() < min || v.get<std::int64_t>() > max) {
    return fail("config key \"" + key + "\" must be an integer from " + std::to_string(min) +
                " to " + std::to_string(max));
  }
  return v.get<std::int64_t>();
}

Result<bool> bool_key(const json& doc, const std::string& key) {
  const auto& v = doc.at(key);
  if (!v.is_boolean()) return fail("config key \"" + key + "\" must be true or false");
  return v.get<bool>();
}

// unknown lets apply_file go on to its final refusals; invalid means the key is known but its
// value is not acceptable.
enum class SignInKey { unknown, applied, invalid };

// The sign-in and account keys; their errors are told by sign_in_key_error.
SignInKey apply_sign_in_key(Config& config, const json& doc, const std::string& key,
                            const fs::path& base) {
  const auto& v = doc.at(key);
  // This helper and the ones below write to out only once the value has passed, so a refused value
  // leaves its setting alone. The cast does no check of its own: the bounds given must fit the
  // setting's type.
  auto integer = [&](std::int64_t min, std::int64_t max, auto& out) {
    auto r = integer_key(doc, key, min, max);
    if (!r) return SignInKey::invalid;
    out = static_cast<std::remove_reference_t<decltype(out)>>(*r);
    return SignInKey::applied;
  };
  auto flag = [&](bool& out) {
    if (!v.is_boolean()) return SignInKey::invalid;
    out = v.get<bool>();
    return SignInKey::applied;
  };
  auto text = [&](std::string& out, bool may_be_empty) {
    if (!v.is_string() || (!may_be_empty && v.get_ref<const std::string&>().empty())) {
      return SignInKey::invalid;
    }
    out = v.get<std::string>();
    return SignInKey::applied;
  };
  auto http_address = [&](std::string& out) {
    std::string value;
    if (text(value, false) != SignInKey::applied) return SignInKey::invalid;
    if (!(value.starts_with("http://") || value.starts_with("https://")) ||
        value.find_first_of(" \t\r\n") != std::string::npos) {
      return SignInKey::invalid;
    }
    while (value.ends_with('/')) value.pop_back();
    out = value;
    return SignInKey::applied;
  };
  if (key == "sign_up_enabled") return flag(config.sign_up_enabled);
  if (key == "second_factor_code_sink") return flag(config.second_factor_code_sink);
  if (key == "google_client_id") return text(config.google_client_id, false);
  if (key == "google_keys_file") {
    std::string value;
    if (text(value, false) != SignInKey::applied) return SignInKey::invalid;
    config.google_keys_file = resolve(base, value);
    return SignInKey::applied;
  }
  if (key == "telegram_bot_name") {
    std::string value;
    if (text(value, false) != SignInKey::applied) return SignInKey::invalid;
    // Both "@MyBot" and "mybot" end up as "mybot". A lone "@" passes the first emptiness test,
    // which is why a second one follows the loop.
    if (value.starts_with('@')) value.erase(0, 1);
    for (char& c : value) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return SignInKey::invalid;
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (value.empty()) return SignInKey::invalid;
    config.telegram_bot_name = value;
    return SignInKey::applied;
  }
  if (key == "google_handoff_return_origins") {
    if (!v.is_array()) return SignInKey::invalid;
    // Collected aside and moved in at the end, so one bad entry leaves the setting untouched.
    std::vector<std::string> origins;
    for (const auto& item : v) {
      if (!item.is_string()) return SignInKey::invalid;
      std::string rest;
      auto origin = http_origin(item.get<std::string>(), &rest);
      // Origins only: a path would suggest a narrower rule than the one applied.
      if (!origin || !(rest.empty() || rest == "/")) return SignInKey::invalid;
      origins.push_back(std::move(*origin));
    }
    config.google_handoff_return_origins = std::move(origins);
    return SignInKey::applied;
  }
  if (key == "telegram_api_base") return http_address(config.telegram_api_base);
  if (key == "public_base_url") return http_address(config.public_base_url);
  if (key == "telegram_auth_max_age_seconds") {
    return integer(60, 30 * 24 * 3600, config.telegram_auth_max_age_seconds);
  }
  if (key == "second_factor_code_ttl_seconds") {
    return integer(30, 3600, config.second_factor_code_ttl_seconds);
  }
  if (key == "handoff_token_ttl_seconds")
    return integer(10, 3600, config.handoff_token_ttl_seconds);
  if (key == "password_reset_ttl_seconds") {
    return integer(300, 7 * 24 * 3600, config.password_reset_ttl_seconds);
  }
  if (key == "sign_in_max_failures_per_account") {
    return integer(1, 1000, config.sign_in_max_failures_per_account);
  }
  if (key == "sign_in_max_failures_per_address") {
    return integer(1, 100000, config.sign_in_max_failures_per_address);
  }
  if (key == "sign_ups_per_address_per_hour") {
    return integer(1, 100000, config.sign_ups_per_address_per_hour);
  }
  if (key == "sign_in_failure_window_seconds") {
    return integer(1, 7 * 24 * 3600, config.sign_in_failure_window_seconds);
  }
  // The cap is 2^40. The 64-bit 1 is needed, as shifting a 32-bit int by 40 is undefined. Zero is
  // accepted.
  if (key == "monthly_credits") return integer(0, std::int64_t{1} << 40, config.monthly_credits);
  if (key == "daily_credits") return integer(0, std::int64_t{1} << 40, config.daily_credits);
  if (key == "provider_connect_timeout_ms")
    return integer(100, 600'000, config.provider_connect_timeout_ms);
  if (key == "provider_timeout_ms") return integer(100, 3'600'000, config.provider_timeout_ms);
  if (key == "mail_from") return text(config.mail_from, false);
  if (key == "default_provider") return text(config.default_provider, false);
  if (key == "mail_command") {
    if (!v.is_array() || v.empty()) return SignInKey::invalid;
    std::vector<std::string> argv;
    for (const auto& word : v) {
      if (!word.is_string() || word.get_ref<const std::string&>().empty())
        return SignInKey::invalid;
      argv.push_back(word.get<std::string>());
    }
    // Run directly, never through a shell: the program is a full path.
    if (!argv.front().starts_with('/')) return SignInKey::invalid;
    config.mail_command = std::move(argv);
    return SignInKey::applied;
  }
  return SignInKey::unknown;
}

// Picks the text by key name, since apply_sign_in_key reports only that a value was invalid. Exact
// names are tried before the suffix and prefix rules, and the string message is the fallback. A
// new key of another type therefore needs a rule here.
std::string sign_in_key_error(const json&, const std::string& key) {
  if (key == "mail_command") {
    return "config key \"mail_command\" must be a list of non-empty strings starting with the "
           "program's absolute path";
  }
  if (key == "telegram_api_base" || key == "public_base_url") {
    return "config key \"" + key + "\" must be an http:// or https:// address";
  }
  if (key == "google_handoff_return_origins") {
    return "config key \"google_handoff_return_origins\" must be a list of origins such as "
           "\"https://app.example.org\" (scheme, host and optional port; no path)";
  }
  if (key == "telegram_bot_name") {
    return "config key \"telegram_bot_name\" must be a bot user name (letters, digits, '_')";
  }
  if (key == "sign_up_enabled" || key == "second_factor_code_sink") {
    return "config key \"" + key + "\" must be true or false";
  }
  if (key.ends_with("_seconds") || key.starts_with("sign_in_max") || key == "monthly_credits" ||
      key == "daily_credits" || key.starts_with("provider_")) {
    return "config key \"" + key + "\" must be a whole number in its allowed range";
  }
  return "config key \"" + key + "\" must be a non-empty string";
}

// Stops at the first error, so config may be partly changed on failure; load_config then discards
// it. The order of the branches matters: the refusals at the end must come after every helper has
// had its turn.
Status apply_file(Config& config, const json& doc, const fs::path& base) {
  if (!doc.is_object()) return fail("the config file must hold a JSON object");
  for (const auto& [key, value] : doc.items()) {
    (void)value;
    if (key == "host") {
      auto v = string_key(doc, key);
      if (!v) return fail(v.error());
      config.host = *v;
    } else if (key == "port") {
      auto v = integer_key(doc, key, 0, 65535);
      if (!v) return fail(v.error());
      config.port = static_cast<int>(*v);
    } else if (key == "allow_non_loopback") {
      auto v = bool_key(doc, key);
      if (!v) return fail(v.error());
      config.allow_non_loopback = *v;
    } else if (key == "data_dir" || key == "database" || key == "uploads_dir") {
      auto v = string_key(doc, key);
      if (!v) return fail(v.error());
      const auto path = resolve(base, *v);
      if (key == "data_dir") config.data_dir = path;
      if (key == "database") config.database = path;
      if (key == "uploads_dir") config.uploads_dir = path;
    } else if (key == "max_json_body_bytes" || key == "max_upload_bytes") {
      auto v = integer_key(doc, key, 1024, std::int64_t{1} << 32);
      if (!v) return fail(v.error());
      (key == "max_json_body_bytes" ? config.max_json_body_bytes : config.max_upload_bytes) =
          static_cast<std::size_t>(*v);
    } else if (key == "max_header_count") {
      auto v = integer_key(doc, key, 8, 10'000);
      if (!v) return fail(v.error());
      config.max_header_count = static_cast<std::size_t>(*v);
    } else if (key == "max_header_bytes" || key == "max_url_bytes") {
      auto v = integer_key(doc, key, 256, 1024 * 1024);
      if (!v) return fail(v.error());
      (key == "max_header_bytes" ? config.max_header_bytes : config.max_url_bytes) =
          static_cast<std::size_t>(*v);
    } else if (key == "request_timeout_ms" || key == "keep_alive_timeout_ms") {
      auto v = integer_key(doc, key, 100, 3'600'000);
      if (!v) return fail(v.error());
      (key == "request_timeout_ms" ? config.request_timeout_ms : config.keep_alive_timeout_ms) = *v;
    } else if (key == "max_connections_per_address") {
      auto v = integer_key(doc, key, 1, 100'000);
      if (!v) return fail(v.error());
      config.max_connections_per_address = static_cast<std::size_t>(*v);
    } else if (key == "io_threads" || key == "worker_threads") {
      auto v = integer_key(doc, key, 0, 256);
      if (!v) return fail(v.error());
      (key == "io_threads" ? config.io_threads : config.worker_threads) = static_cast<int>(*v);
    } else if (key == "session_ttl_hours") {
      auto v = integer_key(doc, key, 1, 24 * 366);
      if (!v) return fail(v.error());
      config.session_ttl_hours = *v;
    } else if (key == "secure_cookies") {
      auto v = bool_key(doc, key);
      if (!v) return fail(v.error());
      config.secure_cookies = *v;
    } else if (key == "telegram_bot_token_env") {
      auto v = string_key(doc, key);
      if (!v) return fail(v.error());
      // A Telegram bot token starts with digits and contains a ':', so one pasted here in place of
      // a variable name is refused. The message names the key and leaves the value out.
      if (!valid_env_name(*v)) {
        return fail("config key \"" + key + "\" must name an environment variable");
      }
      config.telegram_bot_token_env = *v;
    } else if (auto upload = apply_upload_key(config, key, value);
               !upload || *upload == ConfigKey::applied) {
      // Errors enter this branch to be reported here, and an applied key simply ends the chain.
      // Any other answer falls through to the sign-in keys.
      if (!upload) return fail(upload.error());
    } else if (auto handled = apply_sign_in_key(config, doc, key, base);
               handled != SignInKey::unknown) {
      if (handled == SignInKey::invalid) return fail(sign_in_key_error(doc, key));
    } else if (key.find("token") != std::string::npos || key.find("key") != std::string::npos ||
               key.find("secret") != std::string::npos ||
               key.find("password") != std::string::npos) {
      // This test goes by name and comes late, so supported keys such as "telegram_bot_token_env"
      // and "password_reset_ttl_seconds" never reach it. A key such as "bot_token" gets this hint
      // instead of the unknown-key message.
      return fail("config key \"" + key +
                  "\" is not supported: secrets are read from environment variables; "
                  "name the variable instead (for example \"telegram_bot_token_env\")");
    } else {
      return fail("unknown config key \"" + key + "\"");
    }
  }
  return {};
}

}  // namespace

fs::path default_config_path() {
  return xdg_dir("XDG_CONFIG_HOME", ".config") / kAppFolder / "config.json";
}

fs::path default_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share") / kAppFolder; }

// ASCII letters, digits and '_', not starting with a digit: "BOT_TOKEN" passes, "2FA" and "A-B" do
// not.
bool valid_env_name(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
      return false;
    }
  }
  return true;
}

// A file named by the caller must exist, while the default one is optional; without it the
// defaults of Config stand. An existing file that cannot be read or parsed is an error in both
// cases.
Result<Config> load_config(const std::optional<fs::path>& file) {
  Config config;
  fs::path path;
  if (file) {
    path = *file;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return fail("config file not found: " + path.string());
  } else if (std::error_code ec; fs::is_regular_file(default_config_path(), ec)) {
    path = default_config_path();
  }
  if (!path.empty()) {
    std::ifstream in(path);
    if (!in) return fail("cannot read config file " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    json doc = json::parse(text.str(), nullptr, false);
    if (doc.is_discarded()) return fail("config file " + path.string() + " is not valid JSON");
    // Made absolute first, because the parent of a bare "config.json" is empty and resolve would
    // then leave relative paths as they are.
    const auto base = fs::absolute(path).parent_path();
    if (auto applied = apply_file(config, doc, base); !applied) {
      return fail(path.string() + ": " + applied.error());
    }
    config.source = path;
  }
  // Filled after the file has been applied, and data_dir first, because the other two derive from
  // it. If the file sets only data_dir, to /srv/pelko, the database becomes /srv/pelko/account.db
  // and uploads go to /srv/pelko/uploads.
  if (config.data_dir.empty()) config.data_dir = default_data_dir();
  if (config.database.empty()) config.database = config.data_dir / "account.db";
  if (config.uploads_dir.empty()) config.uploads_dir = config.data_dir / "uploads";
  return config;
}

// Splits at the last ':' because IPv6 hosts contain colons themselves: "[::1]:8080" gives host
// "::1" and port 8080. Nothing in config changes until the port has been accepted.
Status apply_listen(Config& config, const std::string& host_port) {
  const auto colon = host_port.rfind(':');
  if (colon == std::string::npos)
    return fail("--listen wants HOST:PORT, got \"" + host_port + "\"");
  std::string host = host_port.substr(0, colon);
  const std::string port_text = host_port.substr(colon + 1);
  // inet_pton does not take brackets, so is_loopback_host would not recognise "[::1]".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // -1 stands for unreadable. The limit of five digits keeps stoi within int; 99999 gets through
  // it and is refused by the range test.
  int port = -1;
  if (!port_text.empty() && port_text.size() <= 5 &&
      port_text.find_first_not_of("0123456789") == std::string::npos) {
    port = std::stoi(port_text);
  }
  if (port < 0 || port > 65535) return fail("--listen: invalid port \"" + port_text + "\"");
  // A bare ":8080" changes the port and keeps the configured host.
  if (!host.empty()) config.host = host;
  config.port = port;
  return {};
}

// Judges the text alone and looks up no names, so a host name other than "localhost" counts as not
// loopback, whatever it resolves to.
bool is_loopback_host(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

std::optional<std::string> http_origin(const std::string& address, std::string* rest) {
  // Printable ASCII without a backslash, which browsers read as '/' in these schemes.
  for (unsigned char c : address) {
    if (c <= 0x20 || c >= 0x7f || c == '\\') return std::nullopt;
  }
  const auto colon = address.find("://");
  if (colon == std::string::npos) return std::nullopt;
  const std::string scheme = text::lower(address.substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const auto start = colon + 3;
  // With no path, query or fragment, find_first_of gives npos, which min turns into the end of the
  // string.
  const auto end = std::min(address.find_first_of("/?#", start), address.size());
  std::string host = address.substr(start, end - start);
  std::string port;
  // Host names and bracketed IPv6 only: no user info, no percent escapes.
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string::npos || close == 1) return std::nullopt;
    for (std::size_t i = 1; i < close; ++i) {
      if (!std::isxdigit(static_cast<unsigned char>(host[i])) && host[i] != ':' && host[i] != '.') {
        return std::nullopt;
      }
    }
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return std::nullopt;
      // In "[::1]:8080" close is 4, so the port text starts at 6.
      port = host.substr(close + 2);
      if (port.empty()) return std::nullopt;
    }
    host.resize(close + 1);
  } else {
    // The first ':' splits, so a second one lands in port and fails the digit test. An '@' fails
    // as well, in the host or in the port.
    if (const auto at = host.find(':'); at != std::string::npos) {
      port = host.substr(at + 1);
      if (port.empty()) return std::nullopt;
      host.resize(at);
    }
    if (host.empty() || host.size() > 253) return std::nullopt;
    for (char c : host) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') {
        return std::nullopt;
      }
    }
  }
  if (!port.empty()) {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    // At most five digits get here, so stoi cannot overflow. Going through a number also drops
    // leading zeros: "080" with http becomes 80 and vanishes as the default port.
    const int number = std::stoi(port);
    if (number < 1 || number > 65535) return std::nullopt;
    port = (scheme == "http" && number == 80) || (scheme == "https" && number == 443)
               ? std::string()
               : std::to_string(number);
  }
  host = text::lower(host);
  if (rest != nullptr) *rest = address.substr(end);
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

// Meant for the finished config: apply_listen may have replaced the host that the file gave, and
// only the final one counts.
Status validate(const Config& config) {
  if (!config.allow_non_loopback && !is_loopback_host(config.host)) {
    return fail("refusing to listen on " + config.host +
                ": it is not a loopback address; set \"allow_non_loopback\": true in the "
                "config file to serve other machines");
  }
  return {};
}

Status prepare_data_dirs(const Config& config,
                         const std::function<void(const std::string&)>& note) {
  // The database holds password hashes and session digests; whatever mode an
  // existing folder or file has, it ends up readable by the owner only.
  std::vector<fs::path> dirs = {config.data_dir, config.uploads_dir};
  const auto db_dir = config.database.parent_path();
  std::error_code ec;
  // The database's own folder joins the list only when it does not exist yet. One that is already
  // there is left as it is, unless it is one of the two folders above.
  if (!db_dir.empty() && !fs::exists(db_dir, ec)) dirs.push_back(db_dir);
  for (const auto& dir : dirs) {
    if (dir.empty()) continue;
    if (auto ok = make_private_dir(dir, note); !ok) return ok;
  }
  // The database may lie outside both trees, so its files are handled on their own, once the
  // folders have been dealt with.
  if (auto ok = make_private_database_files(config.database, note); !ok) return ok;
  for (const auto& dir : {config.data_dir, config.uploads_dir}) {
    if (dir.empty()) continue;
    if (auto ok = make_private_tree(dir, note); !ok) return ok;
  }
  return {};
}

// An unset and an empty variable both give nullopt, so a caller need not tell them apart. The
// value is copied because later changes to the environment may invalidate getenv's pointer.
std::optional<std::string> secret_from_env(const std::string& variable) {
  if (variable.empty()) return std::nullopt;
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace pelko
