/*
 * Assembles the data the shell starts from: identity, window definition, icon, page source,
 * request scope and the content-security policies. It also finds embedded assets by path and
 * unpacks them. Assets and icons are held as views into the caller's tables, so those tables must
 * outlive the context and any pointer from find_asset. The page source is settled before the
 * permissions and the policy, because both take their origin from it.
 */
#include "core/launch_context.hpp"

#include <brotli/decode.h>

#include <memory>

#include "core/content_policy.hpp"

namespace pelko {
namespace {

#ifndef PELKO_ACCOUNT_SERVICE_ORIGIN
// A build can define either origin itself. Both feed the request scope and the policy's
// connect-src, which keeps the two in step.
#define PELKO_ACCOUNT_SERVICE_ORIGIN "http://127.0.0.1:8787"
#endif
#ifndef PELKO_ACCOUNT_SERVICE_DEV_ORIGIN
#define PELKO_ACCOUNT_SERVICE_DEV_ORIGIN "http://localhost:8787"
#endif

std::optional<std::span<const std::uint8_t>> find_icon(std::span<const BundleIcon> icons,
                                                       std::string_view name) {
  for (const BundleIcon& icon : icons) {
    // An entry with the right name but no bytes counts as missing, so the caller can fall back to
    // another size.
    if (icon.name == name && !icon.bytes.empty()) return icon.bytes;
  }
  return std::nullopt;
}

PageSource page_source() {
  PageSource page;
#ifdef PELKO_DEV_SERVER
  page.dev_server = true;
  page.origin = "http://127.0.0.1:5173";
  page.base_path = "/pelko/";
#endif
  return page;
}

}  // namespace

LaunchContext build_launch_context(std::span<const EmbeddedAsset> assets,
                                   std::span<const BundleIcon> icons) {
  LaunchContext context;
  context.identity = AppIdentity{
      .product_name = "Pelko",
      .version = "0.1.2",
      .identifier = "app.pelko.desktop",
  };
  // ensure_main_window rebuilds a lost window from the first entry, so the main window's
  // definition must stay in front.
  context.windows.push_back(WindowDefinition{});
  context.assets = assets;
  context.default_window_icon = find_icon(icons, "128x128.png");
  if (!context.default_window_icon) context.default_window_icon = find_icon(icons, "32x32.png");
  context.page = page_source();
  // The shell fills the allowed commands in from its handlers (permissions_for).
  context.permissions.page_origin = context.page.origin;
  context.http_scope = UrlScope({std::string(PELKO_ACCOUNT_SERVICE_ORIGIN) + "/*",
                                 std::string(PELKO_ACCOUNT_SERVICE_DEV_ORIGIN) + "/*"});
  context.content_security_policy = content_security_policy(
      {.connect_origins = {PELKO_ACCOUNT_SERVICE_ORIGIN, PELKO_ACCOUNT_SERVICE_DEV_ORIGIN},
       .page_origin = context.page.origin});
  context.preview_frame_security_policy = preview_frame_security_policy();
  return context;
}

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  for (const EmbeddedAsset& asset : assets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

// Unpacks through a 64 KiB buffer, round after round, so the unpacked size need not be known
// beforehand; 150 KiB of output takes at least three rounds. The result counts only if the stream
// ends exactly where the asset's bytes end.
Result<std::vector<std::uint8_t>> decompress_asset(const EmbeddedAsset& asset) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return fail("Failed to decompress " + std::string(asset.path) + ": out of memory");

  std::vector<std::uint8_t> out;
  std::size_t available_in = asset.brotli.size();
  const std::uint8_t* next_in = asset.brotli.data();
  std::uint8_t buffer[64 * 1024];
  while (true) {
    // The output window starts afresh each round, while available_in and next_in carry over, since
    // the decoder advances them as it reads.
    std::size_t available_out = sizeof(buffer);
    std::uint8_t* next_out = buffer;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder leaves next_out just past the last byte it wrote. Appending comes before the
    // result is examined because the final round can deliver bytes too.
    out.insert(out.end(), buffer, next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) {
          return fail("Failed to decompress " + std::string(asset.path) +
                      ": trailing bytes after the compressed stream");
        }
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      // The whole input was offered from the start, so a request for more can only mean that the
      // stream stops early.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return fail("Failed to decompress " + std::string(asset.path) +
                    ": the compressed stream is truncated");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return fail("Failed to decompress " + std::string(asset.path) + ": " +
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
  }
}

}  // namespace pelko
