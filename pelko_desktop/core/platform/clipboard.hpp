#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "pelko/result.hpp"

namespace pelko {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, 8 bits per channel
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // nullopt when the clipboard holds no image; an error for any other failure.
  virtual Result<std::optional<RgbaImage>> read_image() = 0;
};

}  // namespace pelko
