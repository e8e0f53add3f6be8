// Reading the system clipboard's image from the page of the real host.
#include <glib.h>
#include <png.h>

#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/temp_home.hpp"
#include "support/webdriver_client.hpp"

namespace pelko::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kPixel[4] = {12, 200, 34, 255};

// Another program owning the clipboard with one content type, as long as it runs.
std::unique_ptr<Child> offer_clipboard(const TempHome& home, const fs::path& file,
                                       const std::string& type) {
  auto owner = std::make_unique<Child>(
      std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", type,
                               "-i", file.string()},
      home.environment(), home.root() / "xclip-stderr.txt");
  std::this_thread::sleep_for(300ms);  // it owns the selection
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
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 1;
    image.height = 1;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, source.c_str(), 0, kPixel, 0, nullptr));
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
  EXPECT_EQ(png[25], PNG_COLOR_TYPE_RGBA) << "colour type";
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << image.message;
  EXPECT_EQ(image.width, 1u);
  EXPECT_EQ(image.height, 1u);
  image.format = PNG_FORMAT_RGBA;
  std::uint8_t pixel[4] = {};
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixel, 0, nullptr)) << image.message;
  EXPECT_EQ(std::vector<std::uint8_t>(pixel, pixel + 4),
            std::vector<std::uint8_t>(kPixel, kPixel + 4));
}

}  // namespace
}  // namespace pelko::test
