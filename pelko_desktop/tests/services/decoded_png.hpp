#pragma once
// Decodes a Base64 PNG the way a reader of the page's data URL would, keeping
// what the header says about the file's own format.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelko::testing {

struct DecodedPng {
  int width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;  // straight from IHDR
  std::vector<std::uint8_t> rgba;      // width * height * 4 bytes, rows top to bottom
};

inline std::optional<DecodedPng> decode_png_base64(const std::string& base64) {
  gsize size = 0;
  guchar* bytes = g_base64_decode(base64.c_str(), &size);
  const std::vector<std::uint8_t> png(bytes, bytes + size);
  g_free(bytes);
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 33 || !std::equal(kSignature, kSignature + 8, png.begin()) ||
      std::string(png.begin() + 12, png.begin() + 16) != "IHDR")
    return std::nullopt;

  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  const bool loaded = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<DecodedPng> out;
  if (pixbuf != nullptr && gdk_pixbuf_get_n_channels(pixbuf) == 4) {
    DecodedPng d;
    d.width = gdk_pixbuf_get_width(pixbuf);
    d.height = gdk_pixbuf_get_height(pixbuf);
    d.bit_depth = png[24];
    d.colour_type = png[25];
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < d.height; ++y) {
      const guint8* row = pixels + y * gdk_pixbuf_get_rowstride(pixbuf);
      d.rgba.insert(d.rgba.end(), row, row + d.width * 4);
    }
    out = std::move(d);
  }
  g_object_unref(loader);
  return out;
}

}  // namespace pelko::testing
