#pragma once
// What the page and the host share. The names, the failure kinds and the
// fixed texts come from protocol/commands.json through the generated header;
// this adds the error type every command path returns.
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pelko/error.hpp"
#include "protocol/commands.hpp"

namespace pelko {

namespace protocol {
// "plugin:<plugin>|<operation>"
inline constexpr std::string_view kPluginPrefix = "plugin:";
}  // namespace protocol

using protocol::FailureKind;

// A failed command: the page receives {"kind", "message"}.
using CommandError = Error<FailureKind>;
template <class T>
using CommandResult = KindResult<T, FailureKind>;
using CommandStatus = CommandResult<void>;

inline std::unexpected<CommandError> refuse(FailureKind kind, std::string message) {
  return fail_with(kind, std::move(message));
}

// One of the protocol's texts with its "{field}" replaced by value.
std::string protocol_text(std::string_view text, std::string_view value);

// "Command {name} not allowed by ACL"
CommandError not_allowed(std::string_view command);

inline std::ostream& operator<<(std::ostream& out, const CommandError& error) {
  return out << protocol::failure_kind_name(error.kind) << ": " << error.message;
}

// The reply the page receives for a failure.
nlohmann::json rejection_json(const CommandError& error);

}  // namespace pelko
