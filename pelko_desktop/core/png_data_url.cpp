/*
 * Encodes RGBA pixels as a PNG in memory and wraps the bytes in a Base64 data URL. png_data_url
 * chains encode_png_rgba and base64_encode. The encoder checks the size, prepares the row pointers
 * and lets write_png drive libpng, whose callbacks append to the output vector or record an error
 * in a shared WriteState and jump back.
 */
#include "core/png_data_url.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

namespace pelko {
namespace {

// Shared with libpng's callbacks. libpng reports errors by longjmp, so the
// message is copied into a fixed buffer and every C++ object the encoder
// touches is created before setjmp.
struct WriteState {
  std::vector<std::uint8_t>* out = nullptr;
  char error[256] = {};
};

void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
  // Copies at most 255 characters; the zero-initialised buffer keeps its last byte as the
  // terminator.
  std::strncpy(state->error, message != nullptr ? message : "unknown error",
               sizeof(state->error) - 1);
  // libpng requires an error handler not to return, so control goes back to the setjmp in
  // write_png.
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    state->out->insert(state->out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    stored = false;
  }
  // Raised outside the try block so no C++ frame is skipped by the jump.
  if (!stored) png_error(png, "out of memory");
}

void on_flush(png_structp) {}

// Only plain data lives in this frame, so the longjmp back into it is safe.
bool write_png(png_structp png, png_infop info, WriteState* state, std::uint32_t width,
               std::uint32_t height, png_bytepp rows) {
  // setjmp returns 0 on the first pass and 1 when on_error jumps here, which turns a libpng error
  // into a plain false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, state, &on_write, &on_flush);
  // Raises libpng's default limit of one million pixels per side to the largest value a PNG
  // dimension can hold.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> pixels) {
  if (width == 0 || height == 0) return fail("PNG encoding failed: the image is empty");
  // Widened to 64 bits before multiplying: 65536 x 16384 pixels need 4294967296 bytes, which would
  // wrap to 0 in 32 bits.
  const std::uint64_t stride = std::uint64_t{width} * 4;
  if (pixels.size() != stride * height) {
    return fail("PNG encoding failed: expected " + std::to_string(stride * height) +
                " bytes of RGBA pixels, got " + std::to_string(pixels.size()));
  }

  std::vector<std::uint8_t> out;
  WriteState state;
  state.out = &out;
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) {
    // libpng takes non-const row pointers but only reads them when writing.
    rows[y] = const_cast<png_bytep>(pixels.data() + y * stride);
  }

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, &on_error, &on_warning);
  if (png == nullptr) return fail("PNG encoding failed: cannot create the encoder");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return fail("PNG encoding failed: cannot create the encoder");
  }
  const bool written = write_png(png, info, &state, width, height, rows.data());
  // Frees both structs on success and failure alike; the message read next lives in state, not in
  // libpng's memory.
  png_destroy_write_struct(&png, &info);
  if (!written) return fail(std::string("PNG encoding failed: ") + state.error);
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form one 24-bit number, cut into four 6-bit indexes: 4D 61 6E gives 19, 22, 5,
    // 46, or "TWFu".
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte fills two characters, the second padded with zero bits: 4D gives "TQ==".
  if (rest == 1) {
    const std::uint32_t n = bytes[i] << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    // Two leftover bytes fill three characters: 4D 61 gives "TWE=".
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

Result<std::string> png_data_url(std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> pixels) {
  auto png = encode_png_rgba(width, height, pixels);
  if (!png) return fail(png.error());
  return "data:image/png;base64," + base64_encode(*png);
}

}  // namespace pelko
