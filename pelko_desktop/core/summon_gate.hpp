#pragma once
// The host alone shows and hides the bar on a summons. The page reacts to a
// summons (opens the bar, focuses the composer) and may still ask for the
// window to be shown; such a request can arrive after the user pressed again
// and the host hid the window. It must not undo that hide.
namespace pelko {

class SummonGate {
 public:
  void host_showed() { hidden_by_host_ = false; }
  void host_hid() { hidden_by_host_ = true; }
  // Whether a page request to show, focus or raise the window may run.
  bool page_may_show() const { return !hidden_by_host_; }

 private:
  bool hidden_by_host_ = false;
};

}  // namespace pelko
