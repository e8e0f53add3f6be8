/*
 * Turns accelerators into X11 key grabs on the root window and reports their presses and releases
 * to per-shortcut handlers. Registration resolves a key name to a keycode and the modifiers to an
 * X mask, grabs that pair once per combination of lock keys, and stores a record once the server
 * has accepted them all. A GDK filter on the root window passes key events to a matcher that
 * searches those records. Registries in the process also see each other through a shared list, so
 * two of them cannot hold the same combination.
 */
#include "shell/services/x11_global_shortcuts.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
// Xlib defines Status as a macro; ours is pelko::Status.
#undef Status

namespace pelko {
namespace {

// Names match exactly, including case. Keep the array size equal to the number of entries: a
// larger size would leave entries with an empty name and keysym 0, which an empty key would then
// match.
constexpr std::array<std::pair<std::string_view, KeySym>, 52> kNamedKeys{{
    {"Space", XK_space},
    {"Comma", XK_comma},
    {"Period", XK_period},
    {"Minus", XK_minus},
    {"Equal", XK_equal},
    {"Plus", XK_plus},
    {"Slash", XK_slash},
    {"Backslash", XK_backslash},
    {"Semicolon", XK_semicolon},
    {"Quote", XK_apostrophe},
    {"Backquote", XK_grave},
    {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright},
    {"Enter", XK_Return},
    {"Escape", XK_Escape},
    {"Tab", XK_Tab},
    {"Backspace", XK_BackSpace},
    {"Delete", XK_Delete},
    {"Insert", XK_Insert},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Page_Up},
    {"PageDown", XK_Page_Down},
    {"ArrowUp", XK_Up},
    {"ArrowDown", XK_Down},
    {"ArrowLeft", XK_Left},
    {"ArrowRight", XK_Right},
    {"PrintScreen", XK_Print},
    {"ScrollLock", XK_Scroll_Lock},
    {"Pause", XK_Pause},
    {"NumpadAdd", XK_KP_Add},
    {"NumpadSubtract", XK_KP_Subtract},
    {"NumpadMultiply", XK_KP_Multiply},
    {"NumpadDivide", XK_KP_Divide},
    {"NumpadDecimal", XK_KP_Decimal},
    {"NumpadEnter", XK_KP_Enter},
    {"Numpad0", XK_KP_0},
    {"Numpad1", XK_KP_1},
    {"Numpad2", XK_KP_2},
    {"Numpad3", XK_KP_3},
    {"Numpad4", XK_KP_4},
    {"Numpad5", XK_KP_5},
    {"Numpad6", XK_KP_6},
    {"Numpad7", XK_KP_7},
    {"Numpad8", XK_KP_8},
    {"Numpad9", XK_KP_9},
    {"AudioVolumeUp", XF86XK_AudioRaiseVolume},
    {"AudioVolumeDown", XF86XK_AudioLowerVolume},
    {"AudioVolumeMute", XF86XK_AudioMute},
    {"MediaPlayPause", XF86XK_AudioPlay},
    {"MediaTrackNext", XF86XK_AudioNext},
    {"MediaTrackPrevious", XF86XK_AudioPrev},
}};

// Letters must be upper case but map to the lower-case keysym, so "C" gives XK_a + 2, which is
// XK_c. Shift travels separately as a modifier. Unknown names yield nullopt.
std::optional<KeySym> keysym_for(std::string_view key) {
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'A' && c <= 'Z') return XK_a + (c - 'A');
    if (c >= '0' && c <= '9') return XK_0 + (c - '0');
  }
  // "F12" gives n = 12 and XK_F1 + 11. "F0" and "F36" are refused, and a two- or three-character
  // name starting with F never reaches the table below.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    int n = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 35) return XK_F1 + (n - 1);
    return std::nullopt;
  }
  for (const auto& [name, sym] : kNamedKeys)
    if (name == key) return sym;
  return std::nullopt;
}

// The modifier bit (Mod1..Mod5, or Lock) that carries one of these keysyms in
// the server's modifier mapping; 0 when none does.
unsigned mask_of(Display* dpy, XModifierKeymap* map, std::initializer_list<KeySym> syms) {
  // The map holds eight rows of max_keypermod keycodes, in the bit order Shift, Lock, Control,
  // Mod1 to Mod5. With four keycodes per row, Mod1 is row 3, starts at index 12 and returns 1 <<
  // 3.
  for (int mod = 0; mod < 8; ++mod) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      KeyCode code = map->modifiermap[mod * map->max_keypermod + i];
      // Keycode 0 marks an unused slot in the row.
      if (code == 0) continue;
      for (KeySym sym : syms)
        if (XkbKeycodeToKeysym(dpy, code, 0, 0) == sym ||
            XkbKeycodeToKeysym(dpy, code, 0, 1) == sym)
          return 1u << mod;
    }
  }
  return 0;
}

// Every live registry of this process, main thread only.
std::vector<const X11GlobalShortcuts*>& registries() {
  // The pointers are not owned: the constructor adds each one and the destructor takes it out.
  static std::vector<const X11GlobalShortcuts*> all;
  return all;
}

}  // namespace

X11GlobalShortcuts::X11GlobalShortcuts(GdkDisplay* display) {
  if (display == nullptr) display = gdk_display_get_default();
  // On a display that is not X11 the object stays inert, and register_shortcut reports the
  // failure.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  display_ = GDK_DISPLAY(g_object_ref(display));
  registries().push_back(this);
  root_ = gdk_screen_get_root_window(gdk_display_get_default_screen(display_));
  // Without detectable auto-repeat a held key would arrive as release/press
  // pairs and the handler would see many presses.
  XkbSetDetectableAutoRepeat(gdk_x11_display_get_xdisplay(display_), True, nullptr);
  // The filter keeps a raw `this`, so it must be removed with the same arguments before the object
  // goes away.
  gdk_window_add_filter(root_, &X11GlobalShortcuts::filter, this);
}

X11GlobalShortcuts::~X11GlobalShortcuts() {
  if (display_ == nullptr) return;
  // Events are cut off first, then the grabs are released while the display is still referenced.
  // The reference is dropped last.
  gdk_window_remove_filter(root_, &X11GlobalShortcuts::filter, this);
  (void)unregister_all();
  std::erase(registries(), this);
  g_object_unref(display_);
}

Result<Accelerator> X11GlobalShortcuts::parse(std::string_view text) {
  return parse_accelerator(text);
}

X11GlobalShortcuts::Masks X11GlobalShortcuts::read_masks() const {
  Display* dpy = gdk_x11_display_get_xdisplay(display_);
  Masks masks;
  XModifierKeymap* map = XGetModifierMapping(dpy);
  unsigned num_lock = 0;
  unsigned scroll_lock = 0;
  if (map != nullptr) {
    masks.alt = mask_of(dpy, map, {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R});
    masks.super = mask_of(dpy, map, {XK_Super_L, XK_Super_R});
    num_lock = mask_of(dpy, map, {XK_Num_Lock});
    scroll_lock = mask_of(dpy, map, {XK_Scroll_Lock});
    XFreeModifiermap(map);
  }
  // Conventional positions, used when the mapping names no such key.
  if (masks.alt == 0) masks.alt = Mod1Mask;
  if (masks.super == 0) masks.super = Mod4Mask;
  const std::array<unsigned, 3> locks{LockMask, num_lock, scroll_lock};
  // X matches a grab against the exact modifier state, so a shortcut grabbed without the lock bits
  // would not fire while Caps Lock or Num Lock is on. With Lock = 2, Num Lock = 16 and no Scroll
  // Lock bit, the eight subsets reduce to 0, 2, 16 and 18.
  for (unsigned subset = 0; subset < 8; ++subset) {
    unsigned variant = 0;
    for (unsigned i = 0; i < locks.size(); ++i)
      if (subset & (1u << i)) variant |= locks[i];
    if (std::find(masks.lock_variants.begin(), masks.lock_variants.end(), variant) ==
        masks.lock_variants.end())
      masks.lock_variants.push_back(variant);
  }
  return masks;
}

Status X11GlobalShortcuts::register_shortcut(const Accelerator& accelerator,
                                             ShortcutHandler handler) {
  const std::string name = accelerator.to_string();
  if (display_ == nullptr)
    return fail("Global shortcuts need an X11 display; cannot register " + name);
  auto sym = keysym_for(accelerator.key);
  if (!sym)
    return fail("Shortcut " + name + " uses a key that cannot be grabbed: " + accelerator.key);
  Display* dpy = gdk_x11_display_get_xdisplay(display_);
  const KeyCode keycode = XKeysymToKeycode(dpy, *sym);
  if (keycode == 0) return fail("Shortcut " + name + " uses a key that is not on this keyboard");

  // Read again for each registration so that a changed modifier mapping is picked up. on_key uses
  // the same masks.
  masks_ = read_masks();
  unsigned mask = 0;
  if (accelerator.modifiers & Accelerator::Shift) mask |= ShiftMask;
  if (accelerator.modifiers & Accelerator::Control) mask |= ControlMask;
  if (accelerator.modifiers & Accelerator::Alt) mask |= masks_.alt;
  if (accelerator.modifiers & Accelerator::Super) mask |= masks_.super;

  // The server lets one client grab the same combination again without an error, so duplicates
  // within the process must be found here. Comparing keycodes also catches two key names that
  // share a physical key.
  for (const X11GlobalShortcuts* registry : registries()) {
    if (registry->holds(keycode, mask)) return fail("Shortcut " + name + " is already registered");
  }

  Grab grab{accelerator, keycode, mask, masks_.lock_variants, std::move(handler)};
  const ::Window root = GDK_WINDOW_XID(root_);
  gdk_x11_display_error_trap_push(display_);
  for (unsigned variant : grab.lock_variants)
    XGrabKey(dpy, keycode, mask | variant, root, False, GrabModeAsync, GrabModeAsync);
  // XGrabKey reports failure only through an asynchronous error. The round trip makes any error
  // arrive while the trap is still in place.
  XSync(dpy, False);
  const int error = gdk_x11_display_error_trap_pop(display_);
  if (error != 0) {
    // Some variants may have been granted; none may stay behind.
    ungrab(grab);
    if (error == BadAccess)
      return fail("Shortcut " + name + " is already registered by another application");
    return fail("Cannot register shortcut " + name + " (X error " + std::to_string(error) + ")");
  }
  grabs_.push_back(std::move(grab));
  return {};
}

// Uses the lock variants stored with the grab, so it releases what was requested even if the
// mapping has changed since. Callers remove the record themselves.
void X11GlobalShortcuts::ungrab(const Grab& grab) {
  Display* dpy = gdk_x11_display_get_xdisplay(display_);
  const ::Window root = GDK_WINDOW_XID(root_);
  gdk_x11_display_error_trap_push(display_);
  for (unsigned variant : grab.lock_variants)
    XUngrabKey(dpy, grab.keycode, grab.mask | variant, root);
  XSync(dpy, False);
  gdk_x11_display_error_trap_pop_ignored(display_);
}

bool X11GlobalShortcuts::holds(unsigned keycode, unsigned mask) const {
  return std::any_of(grabs_.begin(), grabs_.end(),
                     [&](const Grab& g) { return g.keycode == keycode && g.mask == mask; });
}

Status X11GlobalShortcuts::unregister(const Accelerator& accelerator) {
  auto it = std::find_if(grabs_.begin(), grabs_.end(),
                         [&](const Grab& g) { return g.accelerator == accelerator; });
  if (it == grabs_.end()) return fail("Shortcut " + accelerator.to_string() + " is not registered");
  // Release before erasing, since the erase invalidates the iterator.
  ungrab(*it);
  grabs_.erase(it);
  return {};
}

Result<bool> X11GlobalShortcuts::is_registered(const Accelerator& accelerator) {
  return std::any_of(grabs_.begin(), grabs_.end(),
                     [&](const Grab& g) { return g.accelerator == accelerator; });
}

Status X11GlobalShortcuts::unregister_all() {
  for (const Grab& grab : grabs_) ungrab(grab);
  grabs_.clear();
  return {};
}

// A handled event is removed so GDK does not process it further; others continue unchanged.
GdkFilterReturn X11GlobalShortcuts::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* event = static_cast<XEvent*>(xevent);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const bool handled = static_cast<X11GlobalShortcuts*>(self)->on_key(
      event->type, event->xkey.keycode, event->xkey.state);
  return handled ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

bool X11GlobalShortcuts::on_key(int type, unsigned keycode, unsigned state) {
  // Drops lock and mouse button bits. Control with Num Lock on arrives as 4 | 16 = 20 and is
  // compared as 4.
  const unsigned relevant = ShiftMask | ControlMask | masks_.alt | masks_.super;
  auto it = grabs_.end();
  if (type == KeyPress) {
    it = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) {
      return g.keycode == keycode && g.mask == (state & relevant);
    });
    if (it == grabs_.end()) return false;
    // Repeats are consumed without calling the handler, which sees one press until the release
    // clears the flag.
    if (it->pressed) return true;  // auto-repeat of a held key
    it->pressed = true;
  } else {
    // Modifiers may already be up when the key is released, so match the key
    // that was pressed rather than the full combination.
    it = std::find_if(grabs_.begin(), grabs_.end(),
                      [&](const Grab& g) { return g.keycode == keycode && g.pressed; });
    if (it == grabs_.end()) return false;
    it->pressed = false;
  }
  // The handler may change the registrations, so call it with copies.
  const Accelerator accelerator = it->accelerator;
  const ShortcutHandler handler = it->handler;
  // With an empty handler the key is still consumed.
  if (handler)
    handler(accelerator, type == KeyPress ? ShortcutState::Pressed : ShortcutState::Released);
  return true;
}

}  // namespace pelko
