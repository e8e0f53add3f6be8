#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

// Allow list of the HTTP bridge: patterns of the form "<origin>/*". A URL
// matches when, parsed and normalised, its scheme, host and port equal the
// pattern's exactly and it carries no user-info; look-alike hosts
// ("service.example.com.evil.net"), case tricks and encoded characters never
// widen the match.
class UrlScope {
 public:
  UrlScope() = default;
  explicit UrlScope(std::vector<std::string> allow_patterns);

  bool allows(std::string_view url) const;
  const std::vector<std::string>& patterns() const { return patterns_; }

 private:
  std::vector<std::string> patterns_;
};

// "url not allowed on the configured scope: {url}"
std::string scope_refusal(std::string_view url);

}  // namespace pelko
