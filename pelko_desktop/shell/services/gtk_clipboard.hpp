#pragma once
#include "core/platform/clipboard.hpp"

namespace pelko {

// Reads the image on the CLIPBOARD selection. Needs GTK initialised; waits in
// a nested main loop for the owner's answer.
class GtkClipboardReader final : public Clipboard {
 public:
  Result<std::optional<ClipboardImage>> read_image() override;
};

}  // namespace pelko
