/*
 * Resolves per-user folders from the environment on each call, with nothing cached. The XdgPaths
 * getters go through under(), which appends the identifier to the base folder, while xdg_base_dir
 * alone gives the bare base.
 */
#include "shell/services/xdg_paths.hpp"

#include <cstdlib>

namespace pelko {
namespace {

const char* absolute_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  // An empty variable fails the slash test as well and so counts as unset.
  return value != nullptr && value[0] == '/' ? value : nullptr;
}

}  // namespace

Result<std::filesystem::path> xdg_base_dir(std::string_view variable,
                                           std::string_view home_fallback) {
  // With XDG_CONFIG_HOME=conf and HOME=/home/u, the relative value is skipped and the result is
  // /home/u/.config.
  if (const char* value = absolute_env(variable)) return std::filesystem::path(value);
  if (const char* home = absolute_env("HOME")) return std::filesystem::path(home) / home_fallback;
  return fail("Cannot resolve the per-user folder: neither " + std::string(variable) +
              " nor HOME is set to an absolute path");
}

Result<std::filesystem::path> XdgPaths::under(std::string_view variable,
                                              std::string_view home_fallback) const {
  auto base = xdg_base_dir(variable, home_fallback);
  if (!base) return base;
  return *base / identifier_;
}

Result<std::filesystem::path> XdgPaths::config_dir() { return under("XDG_CONFIG_HOME", ".config"); }
Result<std::filesystem::path> XdgPaths::cache_dir() { return under("XDG_CACHE_HOME", ".cache"); }
Result<std::filesystem::path> XdgPaths::data_dir() {
  return under("XDG_DATA_HOME", ".local/share");
}

}  // namespace pelko
