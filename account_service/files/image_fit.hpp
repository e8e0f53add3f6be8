#pragma once
// An attached image made ready for a model: decoded with GdkPixbuf, scaled
// down to the provider's limit, and carried as a data: URL.
#include <expected>
#include <string>
#include <string_view>

namespace pelko::files {

// The longest side a provider receives unless it sets its own.
inline constexpr int kDefaultMaxImageSide = 2048;
// Images with more pixels than this are not decoded at all.
inline constexpr long long kMaxDecodedPixels = 100'000'000;

struct FittedImage {
  std::string content_type;  // "image/png", "image/jpeg", ...
  std::string bytes;
  int width = 0;
  int height = 0;
  bool scaled = false;
};

enum class ImageProblem { unreadable, too_many_pixels };

struct ImageSize {
  int width = 0;
  int height = 0;
};
// The size an image announces, read from its header only: enough to refuse
// what is no image, or too large, before anything is recorded.
std::expected<ImageSize, ImageProblem> image_size(std::string_view bytes);

// The image whose longest side is at most `max_side`, aspect ratio kept.
// An image already within the limit keeps its own bytes and type (a GIF
// becomes a PNG of its first frame all the same).
std::expected<FittedImage, ImageProblem> fit_image(std::string_view bytes,
                                                   std::string_view content_type, int max_side);

std::string data_url(std::string_view content_type, std::string_view bytes);

}  // namespace pelko::files
