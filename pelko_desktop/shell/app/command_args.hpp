/*
 * Checks and converts single values of a command's JSON arguments. Each reader looks up its key
 * and tests the JSON type before converting; a failure becomes an error built by one shared
 * method. A null value counts as present but of the wrong type, and arguments that are not an
 * object read as having no keys.
 */
#pragma once
// Reads typed command arguments with rejection texts that name the command
// and the argument.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pelko/result.hpp"

namespace pelko {

class ArgReader {
 public:
  ArgReader(std::string command, const nlohmann::json& args)
      : command_(std::move(command)), args_(args) {}

  std::unexpected<std::string> invalid(std::string_view key, std::string_view why) const {
    return fail("invalid args `" + std::string(key) + "` for command `" + command_ +
                "`: " + std::string(why));
  }

  Result<std::string> string(std::string_view key) const {
    auto it = args_.find(key);
    if (it == args_.end()) return invalid(key, "missing required key");
    if (!it->is_string()) return invalid(key, "expected a string");
    return it->get<std::string>();
  }

  Result<bool> boolean(std::string_view key) const {
    auto it = args_.find(key);
    if (it == args_.end()) return invalid(key, "missing required key");
    if (!it->is_boolean()) return invalid(key, "expected a boolean");
    return it->get<bool>();
  }

  Result<std::uint32_t> u32(std::string_view key) const {
    auto it = args_.find(key);
    if (it == args_.end()) return invalid(key, "missing required key");
    // A float such as 1.0 fails the first test. 4294967295 passes and 4294967296 does not; values
    // from 2^63 up turn negative as int64 and are refused too.
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0 ||
        it->get<std::int64_t>() > 0xffffffffLL) {
      return invalid(key, "expected an unsigned 32-bit integer");
    }
    return it->get<std::uint32_t>();
  }

  Result<double> number(std::string_view key) const {
    auto it = args_.find(key);
    if (it == args_.end()) return invalid(key, "missing required key");
    // Integers pass too; beyond 2^53 the double may round them.
    if (!it->is_number()) return invalid(key, "expected a number");
    return it->get<double>();
  }

 private:
  std::string command_;
  // Borrowed, so the JSON must outlive the reader.
  const nlohmann::json& args_;
};

}  // namespace pelko
