#include "shell/services/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include "shell/services/clipboard_png.hpp"

namespace pelko {

Result<std::optional<ClipboardImage>> GtkClipboardReader::read_image() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return fail("The clipboard is not available: no display");
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);

  // Ask for the target list first: text-only or empty clipboards answer at
  // once instead of going through an image conversion attempt.
  GdkAtom* targets = nullptr;
  gint count = 0;
  if (!gtk_clipboard_wait_for_targets(clipboard, &targets, &count))
    return std::optional<ClipboardImage>{};
  const bool has_image = gtk_targets_include_image(targets, count, FALSE);
  g_free(targets);
  if (!has_image) return std::optional<ClipboardImage>{};

  GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(clipboard);
  if (pixbuf == nullptr) return fail("The clipboard image could not be read or decoded");
  auto image = encode_clipboard_image(pixbuf);
  g_object_unref(pixbuf);
  if (!image) return std::unexpected(image.error());
  return std::optional<ClipboardImage>(std::move(*image));
}

}  // namespace pelko
