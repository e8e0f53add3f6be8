#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pelko/result.hpp"

namespace pelko {

// 8-bit RGBA PNG with the encoder's default compression and filtering.
// pixels holds width * height * 4 bytes, rows top to bottom.
Result<std::vector<std::uint8_t>> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> pixels);

// RFC 4648 standard alphabet with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// "data:image/png;base64,..." of the PNG encoding.
Result<std::string> png_data_url(std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> pixels);

}  // namespace pelko
