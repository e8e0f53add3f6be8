#include "shell/app/app_commands.hpp"

#include "core/launch_context.hpp"

namespace pelko {

using nlohmann::json;

void AppCommands::invoke(std::string_view operation, const ArgReader& args, const CommandOrigin&,
                         CommandReply reply) {
  const AppIdentity& id = shell_.context().identity;
  if (operation == "version") return reply(CommandValue(CommandJson(id.version)));
  if (operation == "name") return reply(CommandValue(CommandJson(id.product_name)));
  if (operation == "identifier") return reply(CommandValue(CommandJson(id.identifier)));
  // Not installed from a package format the shell knows about.
  if (operation == "bundle_type") return reply(CommandValue(CommandJson(nullptr)));
  if (operation == "shell_version") return reply(CommandValue(CommandJson(kShellVersion)));
  if (operation == "set_dock_visibility") {
    auto visible = args.boolean("visible");
    if (!visible) return reply(std::unexpected(visible.error()));
    auto set = shell_.set_dock_visibility(*visible);
    if (!set) return reply(refuse(FailureKind::Unavailable, set.error()));
    return reply(CommandValue(CommandJson(nullptr)));
  }
  // The application raises no run events of its own on this platform, so a
  // registered listener is accepted and never called.
  if (operation == "register_listener") return reply(CommandValue(CommandJson(next_listener_++)));
  if (operation == "remove_listener") return reply(CommandValue(CommandJson(nullptr)));
  reply(args.not_found());
}

}  // namespace pelko
