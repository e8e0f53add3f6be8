#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_args.hpp"
#include "core/page_protocol.hpp"

namespace pelko {

// Where a page command came from, as the shell established it.
struct CommandOrigin {
  std::string window_label;
  std::string page_url;  // URL of the document that sent the command
  bool top_frame = false;
};

// Results keep their keys in the order they were written: some payloads (the
// clipboard image) promise the page a key order.
using CommandJson = nlohmann::ordered_json;
// A command answers JSON, or raw bytes that the shell hands to the page as a
// Uint8Array (HTTP bodies would cost too much as JSON number arrays).
using CommandValue = std::variant<CommandJson, std::vector<std::uint8_t>>;
// The error is the rejection the page receives as {kind, message}.
using CommandReply = std::function<void(CommandResult<CommandValue>)>;

// A shell service reached by commands named "plugin:<plugin>|<operation>".
// invoke is called on the main thread; reply must be called exactly once, on
// the main thread, possibly later.
class CommandService {
 public:
  virtual ~CommandService() = default;
  virtual std::string_view plugin() const = 0;
  // Every operation invoke handles; the page may call no other, and the
  // permission set is narrowed to these.
  virtual std::vector<std::string_view> operations() const = 0;
  // args reads the operation's named arguments; its rejections are the ones
  // every command gives for a missing or mistyped argument.
  virtual void invoke(std::string_view operation, const ArgReader& args,
                      const CommandOrigin& origin, CommandReply reply) = 0;
};

}  // namespace pelko
