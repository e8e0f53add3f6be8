/*
 * Takes the upload id out of an address by stripping the optional public base and then the fixed
 * path; the base must come without a trailing slash, since the path starts with one.
 */
#include "files/upload_address.hpp"

#include "util/text.hpp"

namespace pelko::files {

bool valid_upload_id(std::string_view id) {
  if (id.size() != 24) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> upload_id_of(std::string_view url, std::string_view public_base) {
  // Scheme and host compare without case; the path as it is.
  if (!url.starts_with(kAttachmentPath)) {
    if (public_base.empty() || url.size() < public_base.size() ||
        text::lower(url.substr(0, public_base.size())) != text::lower(public_base)) {
      return std::nullopt;
    }
    url.remove_prefix(public_base.size());
    if (!url.starts_with(kAttachmentPath)) return std::nullopt;
  }
  url.remove_prefix(kAttachmentPath.size());
  // The exact length also refuses anything after the id: with "?x=1" behind it, 28 characters are
  // left.
  if (!valid_upload_id(url)) return std::nullopt;
  return std::string(url);
}

}  // namespace pelko::files
