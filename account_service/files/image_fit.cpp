#include "files/image_fit.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace pelko::files {

namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, GObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

// What the loader's size-prepared signal learns before any pixel is decoded.
struct Header {
  int width = 0;
  int height = 0;
  bool refused = false;
};

void on_size_prepared(GdkPixbufLoader*, int width, int height, gpointer data) {
  auto* header = static_cast<Header*>(data);
  header->width = width;
  header->height = height;
  header->refused = static_cast<long long>(width) * height > kMaxDecodedPixels;
}

// Fed in pieces so that an image announcing too many pixels stops before
// the rest of it is decoded.
// Writes the bytes to the loader a piece at a time until they end, a write
// fails or `enough` says so; then closes it. False when anything failed.
template <class Enough>
bool feed(GdkPixbufLoader* loader, std::string_view bytes, std::size_t piece, Enough enough) {
  bool ok = true;
  for (std::size_t at = 0; ok && at < bytes.size() && !enough(); at += piece) {
    const auto n = std::min(piece, bytes.size() - at);
    GError* error = nullptr;
    ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), n,
                                 &error);
    std::unique_ptr<GError, ErrorFree> owned(error);
  }
  GError* error = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader, &error);
  std::unique_ptr<GError, ErrorFree> owned(error);
  return ok && closed;
}

std::expected<Owned<GdkPixbuf>, ImageProblem> decode(std::string_view bytes, Header& header) {
  Owned<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &header);
  const bool fed = feed(loader.get(), bytes, 64 * 1024, [&] { return header.refused; });
  if (header.refused) return std::unexpected(ImageProblem::too_many_pixels);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!fed || pixbuf == nullptr) return std::unexpected(ImageProblem::unreadable);
  return Owned<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

std::optional<std::string> encode(GdkPixbuf* pixbuf, const char* format) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const bool saved =
      std::string_view(format) == "jpeg"
          ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, &error, "quality", "90",
                                      nullptr)
          : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, &error, nullptr);
  std::unique_ptr<GError, ErrorFree> owned(error);
  if (!saved) return std::nullopt;
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

}  // namespace

std::expected<ImageSize, ImageProblem> image_size(std::string_view bytes) {
  Header header;
  Owned<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &header);
  // The size is known from the header; closing early is not a failure here.
  (void)feed(loader.get(), bytes, 4 * 1024, [&] { return header.width != 0; });
  if (header.width <= 0 || header.height <= 0) return std::unexpected(ImageProblem::unreadable);
  if (header.refused) return std::unexpected(ImageProblem::too_many_pixels);
  return ImageSize{header.width, header.height};
}

std::expected<FittedImage, ImageProblem> fit_image(std::string_view bytes,
                                                   std::string_view content_type, int max_side) {
  Header header;
  auto decoded = decode(bytes, header);
  if (!decoded) return std::unexpected(decoded.error());
  // A camera's rotation flag is applied, so the model sees what the user saw.
  Owned<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(decoded->get()));
  GdkPixbuf* image = upright ? upright.get() : decoded->get();
  const int width = gdk_pixbuf_get_width(image);
  const int height = gdk_pixbuf_get_height(image);
  const bool rotated =
      gdk_pixbuf_get_option(decoded->get(), "orientation") != nullptr &&
      std::string_view(gdk_pixbuf_get_option(decoded->get(), "orientation")) != "1";
  // A GIF may be animated, which models refuse: its first frame goes as PNG.
  const bool gif = content_type == "image/gif";
  if (std::max(width, height) <= max_side && !rotated && !gif)
    return FittedImage{std::string(content_type), std::string(bytes), width, height, false};

  const double factor = std::min(1.0, static_cast<double>(max_side) / std::max(width, height));
  const int w = std::max(1, static_cast<int>(std::lround(width * factor)));
  const int h = std::max(1, static_cast<int>(std::lround(height * factor)));
  Owned<GdkPixbuf> scaled(factor < 1.0 ? gdk_pixbuf_scale_simple(image, w, h, GDK_INTERP_HYPER)
                                       : GDK_PIXBUF(g_object_ref(image)));
  if (!scaled) return std::unexpected(ImageProblem::unreadable);
  // Photographs stay JPEG; everything else, transparency included, is PNG.
  const bool jpeg = content_type == "image/jpeg" && !gdk_pixbuf_get_has_alpha(scaled.get());
  auto encoded = encode(scaled.get(), jpeg ? "jpeg" : "png");
  if (!encoded) return std::unexpected(ImageProblem::unreadable);
  return FittedImage{jpeg ? "image/jpeg" : "image/png", std::move(*encoded), w, h, factor < 1.0};
}

std::string data_url(std::string_view content_type, std::string_view bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string url = "data:" + std::string(content_type) + ";base64," + encoded;
  g_free(encoded);
  return url;
}

}  // namespace pelko::files
