/*
 * Answers requests for the embedded web build through a custom WebKit URI scheme. Registration
 * hands WebKit a heap-allocated table of assets and policies, and each request gets that table
 * back as its user data. The handler checks the host, maps the path to an asset name, looks it up
 * and unpacks it, then sends it, with a content-security policy if it is HTML. A miss gives a
 * plain-text 404, and a failed unpacking a 500 with the error text.
 */
#include "shell/app/asset_scheme.hpp"

#include "core/content_policy.hpp"

namespace pelko {

namespace {

// The span borrows the assets, while the policies are owned here.
struct AssetTable {
  std::span<const EmbeddedAsset> assets;
  AssetPolicies policies;
};

// The body stays the caller's to release. The stream and response are released at the end, as
// WebKit holds its own references by then.
void respond(WebKitURISchemeRequest* request, int status, const char* reason,
             const std::string& content_type, GBytes* body, const std::string& policy = {}) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // Without explicit headers the page's fetch() sees no Content-Type at all.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  if (!policy.empty() && content_type.starts_with("text/html")) {
    soup_message_headers_replace(headers, "Content-Security-Policy", policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void respond_text(WebKitURISchemeRequest* request, int status, const char* reason,
                  const std::string& text) {
  GBytes* body = g_bytes_new(text.data(), text.size());
  respond(request, status, reason, "text/plain;charset=utf-8", body);
  g_bytes_unref(body);
}

void handle_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* table = static_cast<const AssetTable*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The encoded flag keeps percent escapes as they are, so "/%69ndex.html" is looked up literally.
  // A URI that does not parse leaves the host empty and ends as a 404.
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr;
  std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  std::string path = parsed ? g_uri_get_path(parsed) : "";
  if (parsed) g_uri_unref(parsed);

  const std::string asset_path = host == kAssetHost ? asset_path_for(path) : std::string();
  const EmbeddedAsset* asset = asset_path.empty() ? nullptr : find_asset(table->assets, asset_path);
  if (!asset) return respond_text(request, 404, "Not Found", "Not Found");

  auto bytes = decompress_asset(*asset);
  if (!bytes) return respond_text(request, 500, "Internal Server Error", bytes.error());
  // Moved to the heap so the body can use the buffer without copying it; the free function deletes
  // the vector when the last reference goes, which may be after this handler returns.
  auto* owned = new std::vector<std::uint8_t>(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  const std::string& policy =
      asset_path == kPreviewFramePath ? table->policies.preview_frame : table->policies.page;
  respond(request, 200, "OK", std::string(asset->content_type), body, policy);
  g_bytes_unref(body);
}

}  // namespace

std::string asset_path_for(std::string_view request_path) {
  auto end = request_path.find_first_of("?#");
  if (end != std::string_view::npos) request_path = request_path.substr(0, end);
  if (request_path.empty() || request_path == "/") return "/index.html";
  if (request_path.front() != '/') return {};
  // Paths are looked up exactly; anything encoded or climbing cannot match a
  // file of the build, so it is a plain miss.
  return std::string(request_path);
}

void register_asset_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets,
                           AssetPolicies policies) {
  auto* table = new AssetTable{assets, std::move(policies)};
  webkit_web_context_register_uri_scheme(context, kAssetScheme, handle_request, table,
                                         [](gpointer p) { delete static_cast<AssetTable*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

}  // namespace pelko
