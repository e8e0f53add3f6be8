#pragma once
// The clipboard image as the page receives it, encoded by the platform's own
// image and Base64 codecs.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "core/platform/clipboard.hpp"

namespace pelko {

// An 8-bit RGBA PNG of the pixbuf (RGB gains an opaque alpha channel),
// Base64-encoded. Needs no display.
Result<ClipboardImage> encode_clipboard_image(GdkPixbuf* pixbuf);

}  // namespace pelko
