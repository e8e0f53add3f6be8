#pragma once
#include <cstdint>
#include <functional>

#include "core/platform/command_service.hpp"
#include "core/platform/global_shortcut_service.hpp"

namespace pelko {

// The page's "plugin:global-shortcut|<operation>" commands over the shell's
// shortcut service: register {shortcuts, handler}, unregister {shortcuts},
// unregister_all, is_registered {shortcut}. Presses and releases go to the
// page callback named by `handler` through `deliver`.
class GlobalShortcutCommands final : public CommandService {
 public:
  using Deliver = std::function<void(std::uint32_t handler, nlohmann::json payload)>;

  GlobalShortcutCommands(GlobalShortcutService& service, Deliver deliver)
      : service_(service), deliver_(std::move(deliver)) {}

  std::string_view plugin() const override { return "global-shortcut"; }
  std::vector<std::string_view> operations() const override {
    return {"register", "unregister", "unregister_all", "is_registered"};
  }
  void invoke(std::string_view operation, const ArgReader& args, const CommandOrigin& origin,
              CommandReply reply) override;

 private:
  CommandResult<CommandValue> register_all(const ArgReader& args);
  CommandResult<CommandValue> unregister(const ArgReader& args);
  CommandResult<CommandValue> is_registered(const ArgReader& args);

  GlobalShortcutService& service_;
  Deliver deliver_;
};

}  // namespace pelko
