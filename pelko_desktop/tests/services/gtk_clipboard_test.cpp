/*
 * Puts text or a PNG on the X clipboard with the xclip program and reads it back through
 * GtkClipboardReader. The content comes from another process, so the tests poll until it is
 * available and run the GLib main loop where GTK needs it. Each test uses a temporary folder and
 * takes the selection back afterwards, which ends the helper process. An X display and xclip are
 * required.
 */
#include "shell/services/gtk_clipboard.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "decoded_png.hpp"

namespace pelko {
namespace {

class GtkClipboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before GTK starts, because the accessibility bridge reads it during initialisation.
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display (DISPLAY)";
  }

  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir = std::filesystem::temp_directory_path() / ("pelko-clipboard-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }

  void TearDown() override {
    take_clipboard_back();
    std::filesystem::remove_all(dir);
  }

  // Taking the selection makes the background xclip exit.
  static void take_clipboard_back() {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, "", -1);
    gtk_clipboard_clear(clipboard);
    // Handles events that are already queued and returns once none are left; FALSE means it does
    // not wait for new ones.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  // xclip hands the selection to a background child; wait until it answers.
  Result<std::optional<ClipboardImage>> read_when(bool expect_image) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    auto result = reader.read_image();
    // Keeps polling on an error as well as on the wrong kind of answer. When the three seconds are
    // over the last result is returned as it is, so callers still have to check it.
    while (std::chrono::steady_clock::now() < deadline &&
           !(result && result->has_value() == expect_image)) {
      g_usleep(20000);
      result = reader.read_image();
    }
    return result;
  }

  std::filesystem::path dir;
  GtkClipboardReader reader;
};

TEST_F(GtkClipboardTest, TextOnlyClipboardHasNoImage) {
  ASSERT_EQ(std::system("printf 'hello' | xclip -selection clipboard"), 0);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  gchar* text = nullptr;
  // Waits for xclip to own the selection first. Otherwise the later "no image" result could come
  // from a clipboard that is still empty and would say nothing about text.
  while ((text = gtk_clipboard_wait_for_text(clipboard)) == nullptr &&
         std::chrono::steady_clock::now() < deadline)
    g_usleep(20000);
  ASSERT_STREQ(text, "hello");
  g_free(text);

  auto result = reader.read_image();
  ASSERT_TRUE(result.has_value()) << result.error();
  // Having no image is a successful result with an empty optional, not an error.
  EXPECT_FALSE(result->has_value());
}

struct ImageCase {
  const char* name;
  int width;
  int height;
  bool alpha;
};

TEST_F(GtkClipboardTest, ImageArrivesAsAnRgbaPngWithItsPixels) {
  // 3 pixels wide without alpha gives a padded row stride.
  for (const ImageCase& c :
       {ImageCase{"1x1 with alpha", 1, 1, true}, ImageCase{"3x2 without alpha", 3, 2, false}}) {
    SCOPED_TRACE(c.name);
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, c.alpha, 8, c.width, c.height);
    const int channels = c.alpha ? 4 : 3;
    std::vector<std::uint8_t> expected;
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        guint8* px = pixels + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
        const guint8 v[4] = {guint8(10 + x), guint8(200 - y), guint8(30 + 10 * x + y), 128};
        for (int i = 0; i < channels; ++i) px[i] = v[i];
        // Without alpha only three channels are stored, and the reader is expected to fill in an
        // opaque 255.
        expected.insert(expected.end(), {v[0], v[1], v[2], c.alpha ? v[3] : guint8(255)});
      }
    }
    const auto png = dir / "image.png";
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, png.c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);

    // The xclip of the previous case would otherwise still offer the 1x1 image, and
    // read_when(true) would accept that stale answer for the 3x2 case.
    take_clipboard_back();
    ASSERT_EQ(std::system(("xclip -selection clipboard -t image/png -i " + png.string()).c_str()),
              0);
    auto result = read_when(true);
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->width, std::uint32_t(c.width));
    EXPECT_EQ((*result)->height, std::uint32_t(c.height));
    const auto decoded = testing::decode_png_base64((*result)->png_base64);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->colour_type, 6) << "RGBA";
    EXPECT_EQ(decoded->rgba, expected);
  }
}

}  // namespace
}  // namespace pelko
