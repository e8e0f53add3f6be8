#include "shell/services/global_shortcut_commands.hpp"

#include <string>
#include <vector>

namespace pelko {
namespace {

Result<std::vector<std::string>> string_list(const nlohmann::json& args, const char* key) {
  const auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end() || !it->is_array())
    return fail(std::string("Missing or invalid argument \"") + key +
                "\": expected a list of texts");
  std::vector<std::string> out;
  for (const auto& item : *it) {
    if (!item.is_string())
      return fail(std::string("Missing or invalid argument \"") + key +
                  "\": expected a list of texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// The page names its callback by number, or as a channel reference
// "__CHANNEL__:<number>".
Result<std::uint32_t> callback_id(const nlohmann::json& args) {
  const auto it = args.is_object() ? args.find("handler") : args.end();
  if (it != args.end() && it->is_number_integer()) {
    const std::int64_t id = it->get<std::int64_t>();
    if (id >= 0 && id <= std::int64_t{UINT32_MAX}) return static_cast<std::uint32_t>(id);
  }
  if (it != args.end() && it->is_string()) {
    const std::string text = it->get<std::string>();
    constexpr std::string_view prefix = "__CHANNEL__:";
    if (text.starts_with(prefix) && text.size() > prefix.size() &&
        text.size() <= prefix.size() + 10 &&
        text.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
      const std::uint64_t id = std::stoull(text.substr(prefix.size()));
      if (id <= UINT32_MAX) return static_cast<std::uint32_t>(id);
    }
  }
  return fail("Missing or invalid argument \"handler\": expected a callback id");
}

}  // namespace

void GlobalShortcutCommands::invoke(std::string_view operation, const nlohmann::json& args,
                                    const CommandOrigin&, CommandReply reply) {
  if (operation == "register") return reply(register_all(args));
  if (operation == "unregister") return reply(unregister(args));
  if (operation == "is_registered") return reply(is_registered(args));
  if (operation == "unregister_all") {
    auto status = service_.unregister_all();
    if (!status) return reply(std::unexpected(status.error()));
    return reply(CommandValue(CommandJson(nullptr)));
  }
  reply(fail("Unknown global-shortcut operation: " + std::string(operation)));
}

Result<CommandValue> GlobalShortcutCommands::register_all(const nlohmann::json& args) {
  auto texts = string_list(args, "shortcuts");
  if (!texts) return std::unexpected(texts.error());
  auto handler = callback_id(args);
  if (!handler) return std::unexpected(handler.error());

  // Parse everything before touching the service so a bad text registers nothing.
  std::vector<Accelerator> accelerators;
  for (const auto& text : *texts) {
    auto parsed = service_.parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    accelerators.push_back(*parsed);
  }
  for (std::size_t i = 0; i < accelerators.size(); ++i) {
    auto status = service_.register_shortcut(
        accelerators[i], [deliver = deliver_, id = *handler, text = (*texts)[i]](
                             const Accelerator&, ShortcutState state) {
          if (deliver)
            deliver(id, {{"shortcut", text},
                         {"state", state == ShortcutState::Pressed ? "Pressed" : "Released"}});
        });
    if (!status) {
      // All or nothing: drop what this call registered so far.
      for (std::size_t j = 0; j < i; ++j) (void)service_.unregister(accelerators[j]);
      return std::unexpected(status.error());
    }
  }
  return CommandValue(CommandJson(nullptr));
}

Result<CommandValue> GlobalShortcutCommands::unregister(const nlohmann::json& args) {
  auto texts = string_list(args, "shortcuts");
  if (!texts) return std::unexpected(texts.error());
  for (const auto& text : *texts) {
    auto parsed = service_.parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    if (auto status = service_.unregister(*parsed); !status) return std::unexpected(status.error());
  }
  return CommandValue(CommandJson(nullptr));
}

Result<CommandValue> GlobalShortcutCommands::is_registered(const nlohmann::json& args) {
  const auto it = args.is_object() ? args.find("shortcut") : args.end();
  if (it == args.end() || !it->is_string())
    return fail("Missing or invalid argument \"shortcut\": expected a text");
  auto parsed = service_.parse(it->get<std::string>());
  if (!parsed) return std::unexpected(parsed.error());
  auto registered = service_.is_registered(*parsed);
  if (!registered) return std::unexpected(registered.error());
  return CommandValue(CommandJson(*registered));
}

}  // namespace pelko
