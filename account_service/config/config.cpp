#include "config/config.hpp"

#include <arpa/inet.h>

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

fs::path xdg_dir(const char* variable, const char* home_fallback) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return value;
  }
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr && home[0] != '\0' ? home : "/tmp") / home_fallback;
}

fs::path resolve(const fs::path& base, const std::string& value) {
  fs::path p(value);
  return p.is_absolute() || base.empty() ? p : base / p;
}

Result<std::string> string_key(const json& doc, const std::string& key) {
  const auto& v = doc.at(key);
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) {
    return fail("config key \"" + key + "\" must be a non-empty string");
  }
  return v.get<std::string>();
}

Result<std::int64_t> integer_key(const json& doc, const std::string& key, std::int64_t min,
                                 std::int64_t max) {
  const auto& v = doc.at(key);
  if (!v.is_number_integer() ||
      (v.is_number_unsigned() &&
       v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) ||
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
      if (!valid_env_name(*v)) {
        return fail("config key \"" + key + "\" must name an environment variable");
      }
      config.telegram_bot_token_env = *v;
    } else if (key.find("token") != std::string::npos || key.find("key") != std::string::npos ||
               key.find("secret") != std::string::npos || key.find("password") != std::string::npos) {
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

bool valid_env_name(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
      return false;
    }
  }
  return true;
}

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
    const auto base = fs::absolute(path).parent_path();
    if (auto applied = apply_file(config, doc, base); !applied) {
      return fail(path.string() + ": " + applied.error());
    }
    config.source = path;
  }
  if (config.data_dir.empty()) config.data_dir = default_data_dir();
  if (config.database.empty()) config.database = config.data_dir / "account.db";
  if (config.uploads_dir.empty()) config.uploads_dir = config.data_dir / "uploads";
  return config;
}

Status apply_listen(Config& config, const std::string& host_port) {
  const auto colon = host_port.rfind(':');
  if (colon == std::string::npos) return fail("--listen wants HOST:PORT, got \"" + host_port + "\"");
  std::string host = host_port.substr(0, colon);
  const std::string port_text = host_port.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  int port = -1;
  if (!port_text.empty() && port_text.size() <= 5 &&
      port_text.find_first_not_of("0123456789") == std::string::npos) {
    port = std::stoi(port_text);
  }
  if (port < 0 || port > 65535) return fail("--listen: invalid port \"" + port_text + "\"");
  if (!host.empty()) config.host = host;
  config.port = port;
  return {};
}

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

Status validate(const Config& config) {
  if (!config.allow_non_loopback && !is_loopback_host(config.host)) {
    return fail("refusing to listen on " + config.host +
                ": it is not a loopback address; set \"allow_non_loopback\": true in the "
                "config file to serve other machines");
  }
  return {};
}

Status prepare_data_dirs(const Config& config) {
  for (const auto& dir : {config.database.parent_path(), config.uploads_dir}) {
    if (dir.empty()) continue;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) continue;
    fs::create_directories(dir, ec);
    if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());
    // The database holds password hashes and session digests.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  return {};
}

std::optional<std::string> secret_from_env(const std::string& variable) {
  if (variable.empty()) return std::nullopt;
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace pelko
