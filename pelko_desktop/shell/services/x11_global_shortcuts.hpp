#pragma once
#include <cstdint>
#include <vector>

#include <gdk/gdk.h>

#include "core/platform/global_shortcut_service.hpp"

namespace pelko {

// System-wide shortcuts through passive key grabs on the X11 root window.
// Handlers run on the main thread from the GDK event source. Each instance is
// its own registry (unregister_all drops only its grabs); the X server knows
// one grab per key and client, so a combination held by one instance cannot
// be registered by another.
class X11GlobalShortcuts final : public GlobalShortcutService {
 public:
  // nullptr means the default display; on a display that is not X11 every
  // registration fails with an error text.
  explicit X11GlobalShortcuts(GdkDisplay* display = nullptr);
  ~X11GlobalShortcuts() override;
  X11GlobalShortcuts(const X11GlobalShortcuts&) = delete;
  X11GlobalShortcuts& operator=(const X11GlobalShortcuts&) = delete;

  Result<Accelerator> parse(std::string_view text) override;
  Status register_shortcut(const Accelerator& accelerator, ShortcutHandler handler) override;
  Status unregister(const Accelerator& accelerator) override;
  Result<bool> is_registered(const Accelerator& accelerator) override;
  Status unregister_all() override;

 private:
  struct Grab {
    Accelerator accelerator;
    unsigned keycode = 0;
    unsigned mask = 0;
    std::vector<unsigned> lock_variants;  // as grabbed, in case the mapping changes later
    ShortcutHandler handler;
    bool pressed = false;
  };
  struct Masks {
    unsigned alt = 0;
    unsigned super = 0;
    std::vector<unsigned> lock_variants;  // every combination of the lock keys
  };

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  bool on_key(int type, unsigned keycode, unsigned state);
  Masks read_masks() const;
  void ungrab(const Grab& grab);
  bool holds(unsigned keycode, unsigned mask) const;

  GdkDisplay* display_ = nullptr;  // null when not on X11
  GdkWindow* root_ = nullptr;
  Masks masks_;
  std::vector<Grab> grabs_;
};

}  // namespace pelko
