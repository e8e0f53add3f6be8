#pragma once
// The very first start: Pelko says how to open it (a desktop without a tray
// would otherwise show nothing at all) and shows the bar once.

namespace pelko {

class Shell;

// Does it once per user, remembered by a file beside the stored hotkey.
void welcome_on_first_start(Shell& shell);

}  // namespace pelko
