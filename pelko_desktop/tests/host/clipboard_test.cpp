// Reading the system clipboard's image from the page of the real host.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/temp_home.hpp"
#include "support/wait_until.hpp"
#include "support/webdriver_client.hpp"

namespace pelko::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kPixel[4] = {12, 200, 34, 255};

// Another program owning the clipboard with one content type, as long as it
// runs; returned once the clipboard offers that type.
std::unique_ptr<Child> offer_clipboard(const TempHome& home, const fs::path& file,
                                       const std::string& type) {
  auto owner = std::make_unique<Child>(
      std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", type,
                               "-i", file.string()},
      home.environment(), home.root() / "xclip-stderr.txt");
  const std::string offers =
      "xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx '" + type + "'";
  EXPECT_TRUE(wait_until([&] { return std::system(offers.c_str()) == 0; }, 10s))
      << "xclip did not take the clipboard";
  return owner;
}

class ClipboardImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempHome();
    page_ = new WebDriverSession(PELKO_BINARY, home_->environment(),
                                 home_->root() / "driver-stderr.txt");
  }
  static void TearDownTestSuite() {
    delete page_;
    delete home_;
  }
  void SetUp() override { ASSERT_TRUE(page_->error().empty()) << page_->error(); }

  static inline TempHome* home_ = nullptr;
  static inline WebDriverSession* page_ = nullptr;
};

TEST_F(ClipboardImage, TextOnlyGivesNull) {
  const fs::path text = home_->root() / "text.txt";
  std::ofstream(text) << "just words";
  auto owner = offer_clipboard(*home_, text, "UTF8_STRING");
  EXPECT_EQ(page_->invoke("read_clipboard_image"), json({{"ok", true}, {"value", nullptr}}));
}

TEST_F(ClipboardImage, OnePixelImageArrivesAsAnRgbaPngDataUrl) {
  const fs::path source = home_->root() / "pixel.png";
  {
    GdkPixbuf* pixel =
        gdk_pixbuf_new_from_data(kPixel, GDK_COLORSPACE_RGB, TRUE, 8, 1, 1, 4, nullptr, nullptr);
    ASSERT_TRUE(gdk_pixbuf_save(pixel, source.c_str(), "png", nullptr, nullptr));
    g_object_unref(pixel);
  }
  auto owner = offer_clipboard(*home_, source, "image/png");

  const json answer = page_->invoke("read_clipboard_image");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  const json& payload = answer["value"];
  ASSERT_TRUE(payload.is_object()) << answer.dump();
  // The keys in their order, nothing more.
  EXPECT_EQ(
      page_->run("return Object.keys(await window.__PELKO__.invoke('read_clipboard_image', {}));"),
      json({{"ok", true}, {"value", {"data_url", "width", "height"}}}));
  EXPECT_EQ(payload["width"], 1);
  EXPECT_EQ(payload["height"], 1);

  const std::string url = payload["data_url"].get<std::string>();
  const std::string prefix = "data:image/png;base64,";
  ASSERT_TRUE(url.starts_with(prefix)) << url.substr(0, 40);
  gsize size = 0;
  guchar* bytes = g_base64_decode(url.c_str() + prefix.size(), &size);
  const std::vector<std::uint8_t> png(bytes, bytes + size);
  g_free(bytes);

  // The header says 8-bit RGBA; the pixel survives the trip.
  ASSERT_GE(png.size(), 33u);
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(png[24], 8) << "bit depth";
  EXPECT_EQ(png[25], 6) << "colour type RGBA";
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  ASSERT_TRUE(gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
              gdk_pixbuf_loader_close(loader, nullptr));
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(decoded), 1);
  EXPECT_EQ(gdk_pixbuf_get_height(decoded), 1);
  ASSERT_EQ(gdk_pixbuf_get_n_channels(decoded), 4);
  const guint8* pixel = gdk_pixbuf_read_pixels(decoded);
  EXPECT_EQ(std::vector<std::uint8_t>(pixel, pixel + 4),
            std::vector<std::uint8_t>(kPixel, kPixel + 4));
  g_object_unref(loader);
}

}  // namespace
}  // namespace pelko::test
