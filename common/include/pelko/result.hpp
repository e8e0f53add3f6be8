#pragma once
// A value or the text of what went wrong. Most operations only report the
// failure to a person or a log, so the error is a plain string; where callers
// must tell failures apart, use KindResult from "pelko/error.hpp".
#include <expected>
#include <string>

namespace pelko {

template <class T>
using Result = std::expected<T, std::string>;
using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace pelko
