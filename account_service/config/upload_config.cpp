/*
 * Checks and stores one JSON config entry at a time by comparing the key with the names handled
 * here. Each branch validates the value completely before it writes to the config, so a refused
 * value leaves the old setting in place. A key that matches no branch changes nothing and is
 * reported as unknown, which leaves the decision to the caller.
 */
#include "config/upload_config.hpp"

namespace pelko {

Result<ConfigKey> apply_upload_key(Config& config, const std::string& key,
                                   const nlohmann::json& v) {
  const auto invalid = [&](std::string what) -> Result<ConfigKey> {
    return fail("config key \"" + key + "\" must be " + what);
  };
  if (key == "upload_content_types") {
    if (!v.is_array()) return invalid("a list of media types");
    // Collected apart from the config, so a bad item late in the list cannot leave half of it
    // applied. The finished list replaces the defaults rather than adding to them, and an empty
    // list is accepted.
    std::vector<std::string> types;
    for (const auto& item : v) {
      if (!item.is_string()) return invalid("a list of media types");
      const auto& type = item.get_ref<const std::string&>();
      const auto slash = type.find('/');
      // Needs text on both sides of the first slash: "image/" and "/png" fail. Parameters fail
      // too, as in "text/plain; charset=utf-8", because of the ';' and the space.
      if (slash == std::string::npos || slash == 0 || slash + 1 == type.size() ||
          type.find_first_of(" \t;,") != std::string::npos) {
        return invalid("a list of media types such as \"image/png\" or \"text/*\"");
      }
      types.push_back(type);
    }
    config.upload_content_types = std::move(types);
    return ConfigKey::applied;
  }
  if (key == "transcription_base_url") {
    if (!v.is_string()) return invalid("an http:// or https:// address");
    auto url = v.get<std::string>();
    // An empty address skips the checks because it is the setting that turns voice input off.
    if (!url.empty() && (!(url.starts_with("http://") || url.starts_with("https://")) ||
                         url.find_first_of(" \t\r\n") != std::string::npos)) {
      return invalid("an http:// or https:// address");
    }
    while (url.ends_with('/')) url.pop_back();
    config.transcription_base_url = url;
    return ConfigKey::applied;
  }
  if (key == "transcription_model") {
    if (!v.is_string() || v.get_ref<const std::string&>().empty())
      return invalid("a non-empty string");
    config.transcription_model = v.get<std::string>();
    return ConfigKey::applied;
  }
  if (key == "transcription_api_key_env") {
    if (!v.is_string() || !valid_env_name(v.get<std::string>()))
      return invalid("the name of an environment variable");
    config.transcription_api_key_env = v.get<std::string>();
    return ConfigKey::applied;
  }
  if (key == "transcription_timeout_ms") {
    // The type test must come first, since get() throws on a string or an object. A value written
    // as 1000.0 is a float in JSON terms and is refused.
    if (!v.is_number_integer() || v.get<std::int64_t>() < 1000 ||
        v.get<std::int64_t>() > 3'600'000) {
      return invalid("a whole number from 1000 to 3600000");
    }
    config.transcription_timeout_ms = v.get<std::int64_t>();
    return ConfigKey::applied;
  }
  if (key == "invitations_per_hour") {
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 10'000) {
      return invalid("a whole number from 0 to 10000");
    }
    // The range check above keeps the value within 0 to 10000, so narrowing to int loses nothing.
    config.invitations_per_hour = static_cast<int>(v.get<std::int64_t>());
    return ConfigKey::applied;
  }
  return ConfigKey::unknown;
}

}  // namespace pelko
