/*
 * Checks a page command against the launch context's permissions, then hands it to the host
 * dispatcher or to the service registered under its plugin name, and rejects it as not found when
 * neither knows it. Services are added first; the same map then gives the list of full names and
 * the lookup during routing.
 */
#include "shell/app/command_router.hpp"

#include "core/launch_context.hpp"
#include "core/page_protocol.hpp"
#include "core/permissions.hpp"

namespace pelko {

void CommandRouter::add_service(CommandService& service) {
  // Only the address is kept, so the service must outlive its use here. A second service with the
  // same plugin name replaces the first.
  services_[std::string(service.plugin())] = &service;
}

std::set<std::string, std::less<>> CommandRouter::registered_commands() const {
  std::set<std::string, std::less<>> names;
  for (const auto& [plugin, service] : services_) {
    for (std::string_view operation : service->operations()) {
      names.insert(std::string(protocol::kPluginPrefix) + plugin + "|" + std::string(operation));
    }
  }
  return names;
}

void CommandRouter::route(const CommandOrigin& origin, std::string_view command,
                          const nlohmann::json& args, CommandReply reply) {
  // The one argument reader every command gets, named after the command.
  const ArgReader reader(std::string(command), args);
  const LaunchContext& context = shell_.context();
  if (auto refusal = check_command(context.permissions, context.http_scope, origin, reader)) {
    return reply(std::unexpected(std::move(*refusal)));
  }

  if (is_host_command(command)) {
    auto handled = dispatcher_ ? dispatcher_(shell_, command, reader)
                               : std::optional<CommandResult<CommandJson>>();
    // Empty means no dispatcher is set or it does not know the name; a filled value can still hold
    // the command's own rejection.
    if (!handled) return reply(reader.not_found());
    if (!*handled) return reply(std::unexpected(handled->error()));
    return reply(CommandValue(std::move(**handled)));
  }

  if (command.starts_with(protocol::kPluginPrefix)) {
    // For "plugin:event|listen" the rest is "event|listen": the key is "event", the operation
    // "listen".
    auto rest = command.substr(protocol::kPluginPrefix.size());
    auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      auto it = services_.find(rest.substr(0, bar));
      if (it != services_.end()) {
        return it->second->invoke(rest.substr(bar + 1), reader, origin, std::move(reply));
      }
    }
  }
  reply(reader.not_found());
}

}  // namespace pelko
