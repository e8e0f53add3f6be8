#pragma once
// The one reader of page command arguments. Every command, the host's own and
// the shell services', reads its named arguments through it, so a wrong
// argument gets the same rejection everywhere, of kind bad_arguments:
//   invalid args `<key>` for command `<command>`: <what was wrong>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/page_protocol.hpp"

namespace pelko {

class ArgReader {
 public:
  // command is the full name the page sent ("plugin:window|show"). The
  // arguments must outlive the reader.
  ArgReader(std::string command, const nlohmann::json& args)
      : command_(std::move(command)), args_(args) {}

  const std::string& command() const { return command_; }
  bool has(std::string_view key) const;

  std::unexpected<CommandError> invalid(std::string_view key, std::string_view why) const;
  // The rejection of an operation the command's service does not have.
  std::unexpected<CommandError> not_found() const;

  CommandResult<std::string> string(std::string_view key) const;
  CommandResult<bool> boolean(std::string_view key) const;
  CommandResult<double> number(std::string_view key) const;
  CommandResult<std::uint32_t> u32(std::string_view key) const;
  // A resource id handed out earlier by the host.
  CommandResult<std::uint64_t> resource_id(std::string_view key) const;
  CommandResult<std::vector<std::string>> strings(std::string_view key) const;
  // A page callback, by number or as a channel reference "__CHANNEL__:<number>".
  CommandResult<std::uint32_t> callback(std::string_view key) const;
  CommandResult<std::reference_wrapper<const nlohmann::json>> object(std::string_view key) const;
  // Any JSON value; null when the key is absent.
  const nlohmann::json& any(std::string_view key) const;

 private:
  // The value under key, or the "missing required key" rejection.
  CommandResult<std::reference_wrapper<const nlohmann::json>> required(std::string_view key) const;
  std::unexpected<CommandError> expected(std::string_view key, std::string_view what,
                                         const nlohmann::json& got) const;

  std::string command_;
  const nlohmann::json& args_;
};

}  // namespace pelko
