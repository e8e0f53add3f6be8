#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/autostart.hpp"
#include "core/platform/command_service.hpp"
#include "pelko/result.hpp"

namespace pelko {

// Path of the running program (/proc/self/exe on Linux).
Result<std::filesystem::path> current_executable();

// A desktop entry that starts `executable` without arguments at login.
Result<std::string> desktop_entry_text(std::string_view name,
                                       const std::filesystem::path& executable);

// Start at login through an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<name>.desktop: written to enable, removed to
// disable, present while enabled.
class XdgAutostart final : public Autostart {
 public:
  // Without an executable the running program is registered.
  explicit XdgAutostart(std::string name, std::optional<std::filesystem::path> executable = {})
      : name_(std::move(name)), executable_(std::move(executable)) {}

  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;

 private:
  Result<std::filesystem::path> entry_path() const;

  std::string name_;
  std::optional<std::filesystem::path> executable_;
};

// The page's "plugin:autostart|<operation>" commands: enable, disable
// (null result) and is_enabled (bool).
class AutostartCommands final : public CommandService {
 public:
  explicit AutostartCommands(Autostart& autostart) : autostart_(autostart) {}
  std::string_view plugin() const override { return "autostart"; }
  std::vector<std::string_view> operations() const override {
    return {"enable", "disable", "is_enabled"};
  }
  void invoke(std::string_view operation, const ArgReader& args, const CommandOrigin& origin,
              CommandReply reply) override;

 private:
  Autostart& autostart_;
};

}  // namespace pelko
