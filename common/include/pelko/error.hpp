#pragma once
// An error with a stable kind that callers and tests branch on, and our own
// text for people. Library wording never reaches the kind; it may be kept as
// detail for logs.
#include <expected>
#include <string>
#include <utility>

namespace pelko {

template <class Kind>
struct Error {
  Kind kind;
  std::string message;  // our own text
  std::string detail;   // what the library said, for diagnostics only
};

template <class T, class Kind>
using KindResult = std::expected<T, Error<Kind>>;

template <class Kind>
std::unexpected<Error<Kind>> fail_with(Kind kind, std::string message, std::string detail = {}) {
  return std::unexpected<Error<Kind>>(Error<Kind>{kind, std::move(message), std::move(detail)});
}

}  // namespace pelko
