/*
 * Runs one table of HOME and XDG values against three folder getters, so config, cache and data
 * must follow the same rules. Each round sets the process environment first, then calls the getter
 * through a member pointer and compares the path or the error. One XdgPaths object serves all
 * rounds, so the getters must see environment changes made after its construction.
 */
#include "shell/services/xdg_paths.hpp"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

namespace pelko {
namespace {

// nullopt removes the variable, while "" leaves it set but empty; the table tests both.
void set_env(const char* name, const std::optional<const char*>& value) {
  if (value)
    setenv(name, *value, 1);
  else
    unsetenv(name);
}

struct PathCase {
  const char* name;
  std::optional<const char*> home;
  std::optional<const char*> xdg;
  const char* expected;  // nullptr: an error
};

TEST(XdgPaths, ResolvesEachFolderFromItsVariableOrHome) {
  const PathCase cases[] = {
      {"variable wins", "/home/u", "/xdg", "/xdg/app.example"},
      {"unset variable falls back to HOME", "/home/u", std::nullopt,
       "/home/u/<fallback>/app.example"},
      {"empty variable falls back to HOME", "/home/u", "", "/home/u/<fallback>/app.example"},
      {"relative variable is ignored", "/home/u", "rel/dir", "/home/u/<fallback>/app.example"},
      {"variable without HOME", std::nullopt, "/xdg", "/xdg/app.example"},
      {"neither", std::nullopt, std::nullopt, nullptr},
      {"relative HOME is unusable", "home/u", std::nullopt, nullptr},
  };
  struct Folder {
    const char* variable;
    const char* fallback;
    Result<std::filesystem::path> (XdgPaths::*get)();
  };
  const Folder folders[] = {{"XDG_CONFIG_HOME", ".config", &XdgPaths::config_dir},
                            {"XDG_CACHE_HOME", ".cache", &XdgPaths::cache_dir},
                            {"XDG_DATA_HOME", ".local/share", &XdgPaths::data_dir}};
  const char* saved_home = std::getenv("HOME");
  // Copied because later setenv calls may invalidate the pointer from getenv.
  const std::string home_copy = saved_home ? saved_home : "";
  XdgPaths paths("app.example");
  for (const Folder& folder : folders) {
    for (const PathCase& c : cases) {
      SCOPED_TRACE(std::string(folder.variable) + ": " + c.name);
      set_env("HOME", c.home);
      set_env(folder.variable, c.xdg);
      auto result = (paths.*folder.get)();
      if (c.expected == nullptr) {
        ASSERT_FALSE(result.has_value());
        // The error has to name the folder's own variable.
        EXPECT_NE(result.error().find(folder.variable), std::string::npos) << result.error();
      } else {
        std::string expected = c.expected;
        // 10 is the length of "<fallback>"; with ".local/share" the path becomes
        // "/home/u/.local/share/app.example".
        if (auto at = expected.find("<fallback>"); at != std::string::npos)
          expected.replace(at, 10, folder.fallback);
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, expected);
      }
    }
    unsetenv(folder.variable);
  }
  if (saved_home) setenv("HOME", home_copy.c_str(), 1);
}

}  // namespace
}  // namespace pelko
