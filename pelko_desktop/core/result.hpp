#pragma once
// Host operations return a value or an error text; window operations that
// fail are ignored by callers, so the error is always a plain string.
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
