/*
 * Turns a GdkPixbuf into a Base64 PNG together with its width and height. The pixel format is
 * checked first, then an RGBA version is saved to memory and encoded, and each intermediate buffer
 * is released once the next form exists.
 */
#include "shell/services/clipboard_png.hpp"

#include <string>

namespace pelko {

Result<ClipboardImage> encode_clipboard_image(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4) ||
      width <= 0 || height <= 0) {
    return fail("The clipboard image has an unsupported pixel format");
  }

  // The PNG's colour type follows the pixbuf: RGBA only when it has alpha.
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                     : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  // Both branches above yield a reference of our own, so one unref after saving fits either case
  // and the caller's pixbuf keeps its reference.
  if (rgba == nullptr) return fail("PNG encoding failed: out of memory");

  gchar* png = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save_to_buffer(rgba, &png, &size, "png", &error, nullptr);
  g_object_unref(rgba);
  if (!saved) {
    std::string message = std::string("PNG encoding failed: ") +
                          (error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    return fail(std::move(message));
  }

  // The size is passed along because PNG data contains zero bytes and cannot be measured as a
  // string.
  gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(png), size);
  g_free(png);
  ClipboardImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                       std::string(base64)};
  g_free(base64);
  return image;
}

}  // namespace pelko
