/*
 * Reads typed arguments out of a command's JSON and turns a missing or mistyped one into a
 * BadArguments refusal that names the key and the command. The typed readers get their value
 * through required, pass its error on and then check the JSON type themselves, so the string "1"
 * is not accepted as a number. required, object and any return references to JSON values rather
 * than copies, so what they find in args_ must not be used after that JSON is gone. has and any
 * are the lenient way in: they never refuse.
 */
#include "core/command_args.hpp"

#include <limits>

namespace pelko {

using nlohmann::json;

// A key that is present with the value null counts as there.
bool ArgReader::has(std::string_view key) const {
  return args_.is_object() && args_.find(key) != args_.end();
}

std::unexpected<CommandError> ArgReader::invalid(std::string_view key, std::string_view why) const {
  return refuse(FailureKind::BadArguments, "invalid args `" + std::string(key) + "` for command `" +
                                               command_ + "`: " + std::string(why));
}

std::unexpected<CommandError> ArgReader::not_found() const {
  return refuse(FailureKind::NotFound, protocol_text(protocol::kNotFoundMessage, command_));
}

namespace {

// Numbers are shown as given (a wrong sign or size is the usual fault);
// other values only by kind, so no page text ends up in the rejection.
std::string describe(const json& value) {
  return value.is_number() ? value.dump() : std::string(value.type_name());
}

}  // namespace

std::unexpected<CommandError> ArgReader::expected(std::string_view key, std::string_view what,
                                                  const json& got) const {
  return invalid(key, "expected " + std::string(what) + ", got " + describe(got));
}

CommandResult<std::reference_wrapper<const json>> ArgReader::required(std::string_view key) const {
  // Arguments that are no object at all, such as null, are reported just like an absent key.
  if (!args_.is_object()) return invalid(key, "missing required key");
  auto it = args_.find(key);
  if (it == args_.end()) return invalid(key, "missing required key");
  // std::expected cannot hold a plain reference, hence the wrapper.
  return std::cref(*it);
}

CommandResult<std::string> ArgReader::string(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  const json& v = *value;
  if (!v.is_string()) return expected(key, "a string", v);
  return v.get<std::string>();
}

CommandResult<bool> ArgReader::boolean(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  const json& v = *value;
  if (!v.is_boolean()) return expected(key, "a boolean", v);
  return v.get<bool>();
}

CommandResult<double> ArgReader::number(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  const json& v = *value;
  if (!v.is_number()) return expected(key, "a number", v);
  // Integers pass the check too and are converted; beyond 2^53 a double can no longer hold each of
  // them exactly.
  return v.get<double>();
}

CommandResult<std::uint32_t> ArgReader::u32(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  const json& v = *value;
  // The JSON library keeps unsigned and signed integers apart, and a non-negative value can be
  // stored as either, so both are tried. An unsigned 4294967296 fails here, also counts as an
  // integer below and fails that limit too. A float such as 3.0 matches neither branch.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
      v.get<std::int64_t>() <= std::int64_t{std::numeric_limits<std::uint32_t>::max()})
    return static_cast<std::uint32_t>(v.get<std::int64_t>());
  return expected(key, "an unsigned 32-bit integer", v);
}

CommandResult<std::uint64_t> ArgReader::resource_id(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  const json& v = *value;
  // The full 64-bit range is allowed here; the signed branch below only has to keep out negatives,
  // so -1 ends in the error.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return expected(key, "a resource id", v);
}

CommandResult<std::vector<std::string>> ArgReader::strings(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  const json& v = *value;
  if (!v.is_array()) return expected(key, "a list of strings", v);
  std::vector<std::string> out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    // The first wrong element ends the read, and the message gives its index. An empty list is
    // valid and yields an empty vector.
    if (!v[i].is_string())
      return invalid(key, "expected a list of strings, got " + describe(v[i]) + " at index " +
                              std::to_string(i));
    out.push_back(v[i].get<std::string>());
  }
  return out;
}

// Accepts an id in two forms: a plain number, or a string such as "__CHANNEL__:7", which gives 7.
CommandResult<std::uint32_t> ArgReader::callback(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  const json& v = *value;
  if (v.is_string()) {
    constexpr std::string_view prefix = "__CHANNEL__:";
    const std::string& text = v.get_ref<const std::string&>();
    // These checks keep stoull from throwing: there is at least one character after the prefix,
    // all of them are digits, and there are at most ten, the length of 4294967295. Ten digits can
    // still be too large, as in 9999999999, so the range is tested after the conversion.
    if (text.starts_with(prefix) && text.size() > prefix.size() &&
        text.size() <= prefix.size() + 10 &&
        text.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
      const std::uint64_t id = std::stoull(text.substr(prefix.size()));
      if (id <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(id);
    }
    return invalid(key, "expected a callback id, got a string that is not a channel reference");
  }
  auto id = u32(key);
  // Replaces the error from u32 so that the message asks for a callback id. The key is known to
  // exist by now, so only a wrong type or range gets here.
  if (!id) return expected(key, "a callback id", v);
  return id;
}

CommandResult<std::reference_wrapper<const json>> ArgReader::object(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if (!value->get().is_object()) return expected(key, "an object", *value);
  return value;
}

// The static null outlives every call, so a reference to it can be returned for an absent key.
// Callers cannot tell that from an explicit null; has can.
const json& ArgReader::any(std::string_view key) const {
  static const json null_value;
  if (!args_.is_object()) return null_value;
  auto it = args_.find(key);
  return it == args_.end() ? null_value : *it;
}

}  // namespace pelko
