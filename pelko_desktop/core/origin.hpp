#pragma once
// Where a URL's document or request belongs: its scheme, host and port.
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 literal keeps its brackets
  // The written port, else the scheme's default (http 80, https 443); none
  // for other schemes that write none.
  std::optional<int> port;

  // The origin of an absolute "scheme://host[:port]" URL. Only plain hosts
  // are read: user-info, percent-encoding, non-ASCII and the like give
  // nullopt rather than a guess at the host a client would pick.
  static std::optional<Origin> of(std::string_view url);

  // "scheme://host[:port]", the port left out when it is the scheme's default.
  std::string serialize() const;

  bool operator==(const Origin&) const = default;
};

// Whether both URLs (or origin texts) read as the same origin; never when
// either cannot be read.
bool same_origin(std::string_view a, std::string_view b);

// A URL cut after its origin.
struct OriginParts {
  Origin origin;
  std::string_view rest;  // path, query and fragment as written; may be empty
};
std::optional<OriginParts> split_origin(std::string_view url);

}  // namespace pelko
