#pragma once
// Where this service serves its uploads, and which upload an address names.
#include <optional>
#include <string>
#include <string_view>

namespace pelko::files {

inline constexpr std::string_view kAttachmentPath = "/api/pelko-api/attachments/";

// Upload ids are 24 base64url characters (18 random bytes).
bool valid_upload_id(std::string_view id);

// The upload id of `url` when it is one of this service's attachment
// addresses: `public_base` followed by the attachment path, or that path
// alone. Anything else (another host, another path, a query) is no upload.
std::optional<std::string> upload_id_of(std::string_view url, std::string_view public_base);

}  // namespace pelko::files
