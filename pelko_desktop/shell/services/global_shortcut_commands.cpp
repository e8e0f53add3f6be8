/*
 * Handles the page's shortcut commands by reading the arguments, parsing each text into an
 * Accelerator and calling the shared shortcut service. invoke() picks the operation and replies
 * once, with JSON null on success or a boolean for is_registered. Argument errors pass through as
 * they are, while parse and service errors become Shortcut failures. Key events do not come back
 * through invoke(): the closure given to the service at registration delivers them to the page.
 */
#include "shell/services/global_shortcut_commands.hpp"

#include <string>
#include <vector>

namespace pelko {

void GlobalShortcutCommands::invoke(std::string_view operation, const ArgReader& args,
                                    const CommandOrigin&, CommandReply reply) {
  if (operation == "register") return reply(register_all(args));
  if (operation == "unregister") return reply(unregister(args));
  if (operation == "is_registered") return reply(is_registered(args));
  if (operation == "unregister_all") {
    auto status = service_.unregister_all();
    if (!status) return reply(refuse(FailureKind::Shortcut, status.error()));
    return reply(CommandValue(CommandJson(nullptr)));
  }
  reply(args.not_found());
}

CommandResult<CommandValue> GlobalShortcutCommands::register_all(const ArgReader& args) {
  auto texts = args.strings("shortcuts");
  if (!texts) return std::unexpected(texts.error());
  auto handler = args.callback("handler");
  if (!handler) return std::unexpected(handler.error());

  // Parse everything before touching the service so a bad text registers nothing.
  std::vector<Accelerator> accelerators;
  for (const auto& text : *texts) {
    auto parsed = service_.parse(text);
    if (!parsed) return refuse(FailureKind::Shortcut, parsed.error());
    accelerators.push_back(*parsed);
  }
  for (std::size_t i = 0; i < accelerators.size(); ++i) {
    // The closure owns copies of the delivery function, the handler id and the text, since `args`
    // and `texts` are gone by the time a key is pressed. The page gets back the spelling it
    // registered with.
    auto status = service_.register_shortcut(
        accelerators[i], [deliver = deliver_, id = *handler, text = (*texts)[i]](
                             const Accelerator&, ShortcutState state) {
          if (deliver)
            deliver(id, {{"shortcut", text},
                         {"state", state == ShortcutState::Pressed ? "Pressed" : "Released"}});
        });
    // If entry 2 fails, entries 0 and 1 are unregistered again; entry 2 itself never took effect.
    if (!status) {
      // All or nothing: drop what this call registered so far.
      for (std::size_t j = 0; j < i; ++j) (void)service_.unregister(accelerators[j]);
      return refuse(FailureKind::Shortcut, status.error());
    }
  }
  return CommandValue(CommandJson(nullptr));
}

CommandResult<CommandValue> GlobalShortcutCommands::unregister(const ArgReader& args) {
  auto texts = args.strings("shortcuts");
  if (!texts) return std::unexpected(texts.error());
  // Works entry by entry without rollback: if the second text does not parse, the first is already
  // unregistered and stays so.
  for (const auto& text : *texts) {
    auto parsed = service_.parse(text);
    if (!parsed) return refuse(FailureKind::Shortcut, parsed.error());
    if (auto status = service_.unregister(*parsed); !status)
      return refuse(FailureKind::Shortcut, status.error());
  }
  return CommandValue(CommandJson(nullptr));
}

CommandResult<CommandValue> GlobalShortcutCommands::is_registered(const ArgReader& args) {
  auto text = args.string("shortcut");
  if (!text) return std::unexpected(text.error());
  auto parsed = service_.parse(*text);
  if (!parsed) return refuse(FailureKind::Shortcut, parsed.error());
  // The outer result says whether the query worked; a false inside it is a normal answer.
  auto registered = service_.is_registered(*parsed);
  if (!registered) return refuse(FailureKind::Shortcut, registered.error());
  return CommandValue(CommandJson(*registered));
}

}  // namespace pelko
