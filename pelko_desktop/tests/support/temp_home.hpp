#pragma once
// A throw-away HOME with its own XDG folders, so a started host never sees
// or changes the user's own settings.
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace pelko::test {

namespace fs = std::filesystem;

// A private HOME with its own XDG folders, removed afterwards.
class TempHome {
 public:
  TempHome() {
    std::string pattern = (fs::temp_directory_path() / "pelko-app-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    for (const char* dir : {"config", "data", "cache"}) fs::create_directories(root_ / dir);
    // Started hosts begin hidden, as at every start after the welcoming first.
    const fs::path own = root_ / "config" / "app.pelko.desktop" / "pelko";
    fs::create_directories(own);
    std::ofstream(own / "welcomed");
  }
  ~TempHome() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

  // The current environment with HOME and the XDG folders pointing here.
  std::vector<std::string> environment(const std::vector<std::string>& drop = {}) const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      std::string name = entry.substr(0, entry.find('='));
      if (name == "HOME" || name.starts_with("XDG_CONFIG_HOME") || name == "XDG_DATA_HOME" ||
          name == "XDG_CACHE_HOME") {
        continue;
      }
      bool skip = false;
      for (const auto& d : drop) skip = skip || name == d;
      if (!skip) env.push_back(entry);
    }
    env.push_back("HOME=" + root_.string());
    env.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
    env.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (root_ / "cache").string());
    return env;
  }

 private:
  fs::path root_;
};

}  // namespace pelko::test
