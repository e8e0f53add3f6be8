#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "pelko/result.hpp"

namespace pelko {

// The clipboard's image as the page receives it: an 8-bit RGBA PNG, already
// Base64-encoded (standard alphabet, "=" padding), with its size.
struct ClipboardImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string png_base64;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // nullopt when the clipboard holds no image; an error for any other
  // failure, reading and encoding alike.
  virtual Result<std::optional<ClipboardImage>> read_image() = 0;
};

}  // namespace pelko
