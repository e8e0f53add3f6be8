#pragma once
#include <filesystem>

#include "pelko/result.hpp"

namespace pelko {

// Per-user folders named after the application identifier.
class Paths {
 public:
  virtual ~Paths() = default;
  virtual Result<std::filesystem::path> config_dir() = 0;
  virtual Result<std::filesystem::path> cache_dir() = 0;
  virtual Result<std::filesystem::path> data_dir() = 0;
};

}  // namespace pelko
