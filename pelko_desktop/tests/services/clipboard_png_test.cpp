/*
 * Round-trips small images through encode_clipboard_image and compares what comes back with what
 * went in. make_pixbuf writes the source pixels and the expected RGBA bytes in the same loop, so
 * the two describe one image. The test then decodes the returned Base64 PNG and checks both the
 * reported size and the PNG's own header and pixels.
 */
#include "shell/services/clipboard_png.hpp"

#include <gtest/gtest.h>

#include "decoded_png.hpp"

namespace pelko {
namespace {

constexpr int kRgbaColourType = 6;

struct ImageCase {
  const char* name;
  int width;
  int height;
  bool alpha;
};

// A pixbuf with distinct pixels, and the RGBA bytes the page should get back.
GdkPixbuf* make_pixbuf(const ImageCase& c, std::vector<std::uint8_t>& expected) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, c.alpha, 8, c.width, c.height);
  const int channels = c.alpha ? 4 : 3;
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      guint8* px = pixels + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
      // Values differ by position, so swapped rows, columns or channels show up. At x=2, y=1 they
      // are 12, 199, 51 and 140; without alpha the 140 is not stored and 255 is expected instead.
      const guint8 v[4] = {guint8(10 + x), guint8(200 - y), guint8(30 + 10 * x + y),
                           guint8(60 + 40 * x)};
      for (int i = 0; i < channels; ++i) px[i] = v[i];
      expected.insert(expected.end(), {v[0], v[1], v[2], c.alpha ? v[3] : guint8(255)});
    }
  }
  return pixbuf;
}

TEST(ClipboardPng, EveryImageBecomesAn8BitRgbaPngThatKeepsItsPixels) {
  // 3 pixels wide without alpha gives a padded row stride.
  for (const ImageCase& c :
       {ImageCase{"1x1 with alpha", 1, 1, true}, ImageCase{"3x2 without alpha", 3, 2, false},
        ImageCase{"5x3 with alpha", 5, 3, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> expected;
    GdkPixbuf* pixbuf = make_pixbuf(c, expected);
    auto image = encode_clipboard_image(pixbuf);
    // The encoder's result must not depend on the pixbuf, which is released before the result is
    // examined.
    g_object_unref(pixbuf);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, std::uint32_t(c.width));
    EXPECT_EQ(image->height, std::uint32_t(c.height));

    const auto png = testing::decode_png_base64(image->png_base64);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->bit_depth, 8);
    EXPECT_EQ(png->colour_type, kRgbaColourType);
    EXPECT_EQ(png->width, c.width);
    EXPECT_EQ(png->height, c.height);
    EXPECT_EQ(png->rgba, expected);
  }
}

}  // namespace
}  // namespace pelko
