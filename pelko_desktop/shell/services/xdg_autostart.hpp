#pragma once
#include <filesystem>
#include <functional>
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

// A per-user launch agent that runs `executable` without arguments at login.
Result<std::string> launch_agent_plist(std::string_view label,
                                       const std::filesystem::path& executable);

// Start at login through one registration file: written to enable, removed
// to disable, present while enabled.
class FileAutostart final : public Autostart {
 public:
  using PathOf = std::function<Result<std::filesystem::path>()>;
  using TextFor = std::function<Result<std::string>(const std::filesystem::path& executable)>;

  // Without an executable the running program is registered.
  FileAutostart(PathOf path, TextFor text, std::optional<std::filesystem::path> executable = {})
      : path_(std::move(path)), text_(std::move(text)), executable_(std::move(executable)) {}

  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;

 private:
  PathOf path_;
  TextFor text_;
  std::optional<std::filesystem::path> executable_;
};

// $XDG_CONFIG_HOME/autostart/<name>.desktop
FileAutostart xdg_autostart(std::string name, std::optional<std::filesystem::path> executable = {});

// ~/Library/LaunchAgents/<label>.plist (macOS builds)
FileAutostart launch_agent_autostart(std::string label,
                                     std::optional<std::filesystem::path> executable = {});

// The page's "plugin:autostart|<operation>" commands: enable, disable
// (null result) and is_enabled (bool).
class AutostartCommands final : public CommandService {
 public:
  explicit AutostartCommands(Autostart& autostart) : autostart_(autostart) {}
  std::string_view plugin() const override { return "autostart"; }
  std::vector<std::string_view> operations() const override {
    return {"enable", "disable", "is_enabled"};
  }
  void invoke(std::string_view operation, const nlohmann::json& args, const CommandOrigin& origin,
              CommandReply reply) override;

 private:
  Autostart& autostart_;
};

}  // namespace pelko
