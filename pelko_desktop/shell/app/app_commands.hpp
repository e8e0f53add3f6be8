#pragma once
// The page's "plugin:app|<operation>" commands: the application's identity
// and the Dock icon's visibility.
#include <cstdint>

#include "core/platform/command_service.hpp"
#include "core/platform/shell.hpp"

namespace pelko {

// Version of this application shell, reported to the page.
inline constexpr const char* kShellVersion = "1.0.0";

class AppCommands final : public CommandService {
 public:
  explicit AppCommands(Shell& shell) : shell_(shell) {}
  std::string_view plugin() const override { return "app"; }
  std::vector<std::string_view> operations() const override {
    return {"version",           "name",           "identifier",
            "bundle_type",       "shell_version",  "set_dock_visibility",
            "register_listener", "remove_listener"};
  }
  void invoke(std::string_view operation, const ArgReader& args, const CommandOrigin& origin,
              CommandReply reply) override;

 private:
  Shell& shell_;
  std::uint32_t next_listener_ = 1;
};

}  // namespace pelko
