#include "core/host_commands.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <fstream>

#include "core/host.hpp"
#include "core/png_data_url.hpp"
#include "fakes.hpp"

namespace pelko {
namespace {

using nlohmann::json;
using testing::FakeShell;

std::vector<std::uint8_t> base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<std::uint8_t> out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const int v = value(c);
    if (v < 0) ADD_FAILURE() << "not Base64: " << c;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
    }
  }
  return out;
}

struct DecodedPng {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  std::vector<std::uint8_t> pixels;
};

// Reads the PNG with libpng's simplified API, keeping the file's own format.
std::optional<DecodedPng> decode_png(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  DecodedPng decoded;
  decoded.width = image.width;
  decoded.height = image.height;
  const bool rgba = image.format == PNG_FORMAT_RGBA;
  image.format = PNG_FORMAT_RGBA;
  decoded.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) {
    return std::nullopt;
  }
  // The IHDR fields straight from the bytes: depth at 24, colour type at 25.
  decoded.bit_depth = bytes.at(24);
  decoded.color_type = bytes.at(25);
  if (!rgba) decoded.color_type = -1;
  return decoded;
}

TEST(Base64, MatchesTheStandardVectors) {
  const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"},
                                                         {"\xff\xfe\xfd", "//79"}};
  for (const auto& [plain, encoded] : vectors) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(plain.data()),
                                              plain.size());
    EXPECT_EQ(base64_encode(bytes), encoded);
  }
}

TEST(EncodePng, RejectsImpossibleImagesWithText) {
  const std::vector<std::uint8_t> three_bytes(3);
  EXPECT_NE(encode_png_rgba(1, 1, three_bytes).error().find("expected 4 bytes"), std::string::npos);
  EXPECT_FALSE(encode_png_rgba(0, 1, {}));
}

class HostCommandsTest : public ::testing::Test {
 protected:
  FakeShell shell;
  Result<nlohmann::ordered_json> call(std::string_view name, const json& args = json::object()) {
    auto result = dispatch_host_command(shell, name, args);
    if (!result) {
      ADD_FAILURE() << name << " was not handled";
      return fail("not handled");
    }
    return *result;
  }
};

TEST_F(HostCommandsTest, OtherCommandsAreNotHandled) {
  EXPECT_FALSE(dispatch_host_command(shell, "plugin:window|show", json::object()));
  EXPECT_FALSE(dispatch_host_command(shell, "get_desktop_shortcut ", json::object()));
}

TEST_F(HostCommandsTest, GetAnswersTheStoredOrDefaultShortcut) {
  EXPECT_EQ(call("get_desktop_shortcut").value(), "CommandOrControl+Shift+Space");
  ASSERT_TRUE(call("set_desktop_shortcut", {{"shortcut", "ctrl alt p"}}));
  EXPECT_EQ(call("get_desktop_shortcut").value(), "Ctrl+Alt+P");
}

TEST_F(HostCommandsTest, SetStoresAndAnswersTheNormalisedText) {
  auto stored = call("set_desktop_shortcut", {{"shortcut", "alt space"}});
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, "Alt+Space");
  std::ifstream in(shell.paths_.shortcut_file());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Alt+Space");
}

TEST_F(HostCommandsTest, SetRejectsBadArgumentsWithoutTouchingRegistrations) {
  shell.shortcuts.registered["Ctrl+Alt+X"] = nullptr;
  const std::pair<json, std::string> cases[] = {
      {json::object(),
       "invalid args `shortcut` for command `set_desktop_shortcut`: command "
       "set_desktop_shortcut missing required key shortcut"},
      {json::array(),
       "invalid args `shortcut` for command `set_desktop_shortcut`: command "
       "set_desktop_shortcut missing required key shortcut"},
      {{{"shortcut", 5}},
       "invalid args `shortcut` for command `set_desktop_shortcut`: invalid type: number, "
       "expected a string"},
      {{{"shortcut", nullptr}},
       "invalid args `shortcut` for command `set_desktop_shortcut`: invalid type: null, "
       "expected a string"},
  };
  for (const auto& [args, error] : cases) {
    EXPECT_EQ(call("set_desktop_shortcut", args).error(), error) << args.dump();
  }
  EXPECT_EQ(shell.shortcuts.unregister_all_calls, 0);
  EXPECT_EQ(shell.shortcuts.names(), std::set<std::string>{"Ctrl+Alt+X"});
}

TEST_F(HostCommandsTest, SetPassesTheChangeErrorsThrough) {
  EXPECT_EQ(call("set_desktop_shortcut", {{"shortcut", "   "}}).error(),
            "Shortcut cannot be empty");
}

TEST_F(HostCommandsTest, ClipboardWithoutImageGivesNull) {
  EXPECT_EQ(call("read_clipboard_image").value(), nullptr);
}

TEST_F(HostCommandsTest, ClipboardFailureIsTheRejection) {
  shell.clipboard_.next = fail("clipboard is owned by a dead client");
  EXPECT_EQ(call("read_clipboard_image").error(), "clipboard is owned by a dead client");
  shell.clipboard_.next = std::optional<RgbaImage>(RgbaImage{2, 2, std::vector<std::uint8_t>(3)});
  EXPECT_NE(call("read_clipboard_image").error().find("PNG"), std::string::npos);
}

TEST_F(HostCommandsTest, OnePixelImageBecomesAnRgbaPngDataUrl) {
  shell.clipboard_.next = std::optional<RgbaImage>(RgbaImage{1, 1, {0x12, 0x34, 0x56, 0x78}});
  auto payload = call("read_clipboard_image");
  ASSERT_TRUE(payload) << payload.error();

  const std::string text = payload->dump();
  EXPECT_TRUE(text.starts_with("{\"data_url\":\"data:image/png;base64,")) << text;
  EXPECT_TRUE(text.ends_with(",\"width\":1,\"height\":1}")) << text;

  const std::string data_url = (*payload)["data_url"];
  const auto png = base64_decode(data_url.substr(data_url.find(',') + 1));
  const auto decoded = decode_png(png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 1u);
  EXPECT_EQ(decoded->height, 1u);
  EXPECT_EQ(decoded->bit_depth, 8);
  EXPECT_EQ(decoded->color_type, PNG_COLOR_TYPE_RGB_ALPHA);
  EXPECT_EQ(decoded->pixels, (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78}));
}

TEST_F(HostCommandsTest, WideImageRowsStayInOrder) {
  RgbaImage image{3, 2, {}};
  for (std::uint8_t i = 0; i < 24; ++i) image.pixels.push_back(i * 10);
  shell.clipboard_.next = std::optional<RgbaImage>(image);
  auto payload = call("read_clipboard_image");
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_EQ((*payload)["width"], 3);
  EXPECT_EQ((*payload)["height"], 2);
  const std::string data_url = (*payload)["data_url"];
  const auto decoded = decode_png(base64_decode(data_url.substr(data_url.find(',') + 1)));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixels, image.pixels);
}

}  // namespace
}  // namespace pelko
