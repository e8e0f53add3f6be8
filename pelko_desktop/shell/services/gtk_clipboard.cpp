#include "shell/services/gtk_clipboard.hpp"

#include <gtk/gtk.h>

namespace pelko {

Result<std::optional<RgbaImage>> GtkClipboardReader::read_image() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return fail("The clipboard is not available: no display");
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);

  // Ask for the target list first: text-only or empty clipboards answer at
  // once instead of going through an image conversion attempt.
  GdkAtom* targets = nullptr;
  gint count = 0;
  if (!gtk_clipboard_wait_for_targets(clipboard, &targets, &count))
    return std::optional<RgbaImage>{};
  const bool has_image = gtk_targets_include_image(targets, count, FALSE);
  g_free(targets);
  if (!has_image) return std::optional<RgbaImage>{};

  GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(clipboard);
  if (pixbuf == nullptr) return fail("The clipboard image could not be read or decoded");

  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4) ||
      width <= 0 || height <= 0) {
    g_object_unref(pixbuf);
    return fail("The clipboard image has an unsupported pixel format");
  }

  RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  const guint8* src = gdk_pixbuf_read_pixels(pixbuf);
  std::uint8_t* out = image.pixels.data();
  for (int y = 0; y < height; ++y) {
    // Rows are `stride` bytes apart; the last row may be shorter than that.
    const guint8* row = src + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    for (int x = 0; x < width; ++x) {
      const guint8* px = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
      *out++ = px[0];
      *out++ = px[1];
      *out++ = px[2];
      *out++ = channels == 4 ? px[3] : 0xff;
    }
  }
  g_object_unref(pixbuf);
  return std::optional<RgbaImage>(std::move(image));
}

}  // namespace pelko
