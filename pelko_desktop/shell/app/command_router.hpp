#pragma once
// Routes one page command: permission check, then the host's own commands,
// then the shell service named by "plugin:<name>|<operation>".
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/platform/command_service.hpp"
#include "core/platform/shell.hpp"

namespace pelko {

// The host's own command dispatcher: nullopt when the name is not one of its
// commands ("not handled"), else the result or the rejection.
using HostCommandDispatcher = std::function<std::optional<CommandResult<CommandJson>>(
    Shell&, std::string_view, const ArgReader&)>;

class CommandRouter {
 public:
  CommandRouter(Shell& shell, HostCommandDispatcher dispatcher)
      : shell_(shell), dispatcher_(std::move(dispatcher)) {}

  // The service's plugin() names it; the router does not own it.
  void add_service(CommandService& service);
  // Full names of every command some service handles ("plugin:window|show").
  std::set<std::string, std::less<>> registered_commands() const;

  // reply is called exactly once, on the main thread.
  void route(const CommandOrigin& origin, std::string_view command, const nlohmann::json& args,
             CommandReply reply);

 private:
  Shell& shell_;
  HostCommandDispatcher dispatcher_;
  std::map<std::string, CommandService*, std::less<>> services_;
};

}  // namespace pelko
