// A message the page posts to the host: the envelope check (secret, command
// name, arguments), every argument reader on every key the page sent, and
// the script text that carries values back to the page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/command_args.hpp"
#include "shell/app/script_interface.hpp"

namespace {

using namespace pelko;
using nlohmann::json;

// The secret of this fuzzer's page; the seeds carry it.
constexpr std::string_view kSecret =
    "5ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7";

void require(bool holds) {
  if (!holds) __builtin_trap();
}

// Every rejection is a bad-arguments failure naming the key and the command
// in the one form the page reads.
template <class T>
void check_rejection(const CommandResult<T>& result, const ArgReader& in, std::string_view key) {
  if (result) return;
  const std::string prefix =
      "invalid args `" + std::string(key) + "` for command `" + in.command() + "`: ";
  require(result.error().kind == protocol::FailureKind::BadArguments);
  require(result.error().message.starts_with(prefix));
}

void read_every_way(const ArgReader& in, std::string_view key) {
  check_rejection(in.string(key), in, key);
  check_rejection(in.boolean(key), in, key);
  check_rejection(in.number(key), in, key);
  check_rejection(in.u32(key), in, key);
  check_rejection(in.resource_id(key), in, key);
  check_rejection(in.strings(key), in, key);
  check_rejection(in.callback(key), in, key);
  check_rejection(in.object(key), in, key);
  require(in.has(key) || in.any(key).is_null());
}

void read_arguments(const std::string& command, const json& args) {
  const ArgReader in(command, args);
  read_every_way(in, "absent");
  if (!args.is_object()) return;
  for (const auto& [key, value] : args.items()) read_every_way(in, key);
}

// Values go back to the page as script text: ASCII only, and the same value.
void check_script_text(const json& value) {
  const auto text = to_script_json(value);
  for (const unsigned char c : text) require(c < 0x80);
  require(json::parse(text) == value);
  (void)callback_script(7, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto message = json::parse(data, data + size, nullptr, false);
  if (message.is_discarded()) return 0;
  read_arguments("plugin:fuzz|op", message);
  if (const auto parsed = parse_page_message(message, kSecret)) {
    require(parsed->args.is_object());
    read_arguments(parsed->cmd, parsed->args);
    check_script_text(parsed->args);
  }
  return 0;
}
