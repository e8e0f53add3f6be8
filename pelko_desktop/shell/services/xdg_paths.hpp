#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/platform/paths.hpp"
#include "pelko/result.hpp"

namespace pelko {

// An XDG base folder: the variable when it holds an absolute path, else
// $HOME/<fallback>. Relative values are ignored, as the base-directory rules ask.
Result<std::filesystem::path> xdg_base_dir(std::string_view variable,
                                           std::string_view home_fallback);

// Per-user folders under the XDG base folders, named after the identifier.
class XdgPaths final : public Paths {
 public:
  explicit XdgPaths(std::string identifier) : identifier_(std::move(identifier)) {}

  Result<std::filesystem::path> config_dir() override;
  Result<std::filesystem::path> cache_dir() override;
  Result<std::filesystem::path> data_dir() override;

 private:
  Result<std::filesystem::path> under(std::string_view variable,
                                      std::string_view home_fallback) const;
  std::string identifier_;
};

}  // namespace pelko
