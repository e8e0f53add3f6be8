/*
 * Stands in for the platform behind Shell, recording what the core code asks for and failing where
 * a test tells it to. FakeShell owns the other fakes and hands them out by reference, so a test
 * sets their public fields before the call and reads the records afterwards. Each window keeps its
 * own log, while events, setup steps and exit requests go to separate lists in the shell, so order
 * can be compared only within one list. Nothing is locked, so a fake must not be used from two
 * threads at once.
 */
#pragma once
// Recording fakes of the platform interfaces for the core tests.
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/launch_context.hpp"
#include "core/platform/shell.hpp"

namespace pelko::testing {

// Every call, in order, as "name(args)"; failing operations are still logged.
class FakeWindow : public Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  std::vector<std::string> calls;
  // Holds the names used in the log, not the method names: "always_on_top", not
  // "set_always_on_top". The monitor and visibility queries ignore it and fail through the fields
  // below.
  std::set<std::string> failing;  // operation names that return an error
  // An empty optional means that there is no monitor; an error in its place means that the query
  // failed.
  Result<std::optional<Monitor>> current = std::optional<Monitor>{};
  Result<std::optional<Monitor>> primary = std::optional<Monitor>{};
  bool visible = false;
  bool visibility_query_fails = false;

  const std::string& label() const override { return label_; }

  Status set_decorations(bool on) override { return record("decorations", on); }
  Status set_always_on_top(bool on) override { return record("always_on_top", on); }
  Status set_visible_on_all_workspaces(bool on) override { return record("all_workspaces", on); }
  Status set_focusable(bool on) override { return record("focusable", on); }
  Status set_ignore_cursor_events(bool on) override { return record("ignore_cursor", on); }
  Status set_skip_taskbar(bool on) override { return record("skip_taskbar", on); }
  Status set_fullscreen(bool on) override { return record("fullscreen", on); }
  Status set_shadow(bool on) override { return record("shadow", on); }

  Result<std::optional<Monitor>> current_monitor() override {
    calls.push_back("current_monitor()");
    return current;
  }
  Result<std::optional<Monitor>> primary_monitor() override {
    calls.push_back("primary_monitor()");
    return primary;
  }
  // set_position(10, 20) is logged as "position(10,20)".
  Status set_position(int x, int y) override {
    return log("position", std::to_string(x) + "," + std::to_string(y));
  }
  Status set_size(int width, int height) override {
    return log("size", std::to_string(width) + "," + std::to_string(height));
  }
  Status unminimize() override { return log("unminimize", ""); }
  Status show() override {
    auto status = log("show", "");
    // The state changes only on success, so a failed show() or hide() leaves is_visible()
    // answering as before.
    if (status) visible = true;
    return status;
  }
  Status set_focus() override { return log("focus", ""); }
  Status hide() override {
    auto status = log("hide", "");
    if (status) visible = false;
    return status;
  }
  Result<bool> is_visible() override {
    calls.push_back("is_visible()");
    if (visibility_query_fails) return fail("window is gone");
    return visible;
  }
  Status eval_script(const std::string& script) override { return log("eval", script); }

 private:
  Status record(const std::string& name, bool on) { return log(name, on ? "true" : "false"); }
  Status log(const std::string& name, const std::string& args) {
    // Logged before the failure check, so a refused attempt still shows in `calls`. Failure goes
    // by name alone: "size" fails for all dimensions.
    calls.push_back(name + "(" + args + ")");
    if (failing.contains(name)) return fail(name + " failed");
    return {};
  }
  std::string label_;
};

class FakeShortcuts : public GlobalShortcutService {
 public:
  std::map<std::string, ShortcutHandler> registered;  // by Accelerator::to_string
  std::set<std::string> taken;                        // to_string of combinations that fail
  bool unregister_all_fails = false;
  int unregister_all_calls = 0;

  // Fixed to Linux, so CommandOrControl means Control in these tests on whatever machine they run.
  Result<Accelerator> parse(std::string_view text) override {
    return parse_accelerator(text, TargetOs::Linux);
  }
  Status register_shortcut(const Accelerator& accelerator, ShortcutHandler handler) override {
    const std::string name = accelerator.to_string();
    // Checked before the map is touched, so a refusal leaves `registered` as it was. Registering a
    // combination again succeeds and replaces its handler.
    if (taken.contains(name)) return fail(name + " is taken by another application");
    registered[name] = std::move(handler);
    return {};
  }
  // Succeeds even when the combination was not registered.
  Status unregister(const Accelerator& accelerator) override {
    registered.erase(accelerator.to_string());
    return {};
  }
  Result<bool> is_registered(const Accelerator& accelerator) override {
    return registered.contains(accelerator.to_string());
  }
  Status unregister_all() override {
    // Counted before the failure check. A failed call keeps the registrations, so a test can see
    // what is still active.
    ++unregister_all_calls;
    if (unregister_all_fails) return fail("the key grab service is gone");
    registered.clear();
    return {};
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& [name, handler] : registered) out.insert(name);
    return out;
  }
};

class FakeClipboard : public Clipboard {
 public:
  Result<std::optional<ClipboardImage>> next = std::optional<ClipboardImage>{};
  // Returns a copy and leaves `next` in place, so repeated reads give the same image until the
  // test changes it.
  Result<std::optional<ClipboardImage>> read_image() override { return next; }
};

// A fresh temporary folder per test, removed afterwards.
class FakePaths : public Paths {
 public:
  FakePaths() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelko-core-XXXXXX").string();
    // mkdtemp creates the folder and writes its name over the six X characters, which is why the
    // pattern must be a writable string.
    root = mkdtemp(pattern.data());
  }
  ~FakePaths() override {
    // The error_code overload reports failure without throwing a filesystem error out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::filesystem::path root;
  std::optional<std::string> config_error;

  // Only a path: the folder is not created here. It also ignores `config_error`, so a test can
  // inspect the place while config_dir() fails.
  std::filesystem::path config() const { return root / "config"; }
  std::filesystem::path shortcut_file() const {
    return config() / "pelko" / "desktop-shortcut.txt";
  }

  Result<std::filesystem::path> config_dir() override {
    if (config_error) return fail(*config_error);
    return config();
  }
  Result<std::filesystem::path> cache_dir() override { return root / "cache"; }
  Result<std::filesystem::path> data_dir() override { return root / "data"; }
};

class FakeTrays : public TrayHost {
 public:
  std::vector<TrayIconOptions> created;
  std::optional<std::string> error;
  Status create_tray(TrayIconOptions options) override {
    // Unlike a window's log, `created` holds only the trays that were accepted.
    if (error) return fail(*error);
    created.push_back(std::move(options));
    return {};
  }
};

class FakeNotifier : public Notifier {
 public:
  std::vector<std::string> shown;
  void notify(std::string_view title, std::string_view body) override {
    shown.push_back(std::string(title) + ": " + std::string(body));
  }
};

// Thrown in place of ending the process, so a test can catch it and read the status. It has no
// std::exception base, so a handler for that type does not catch it.
struct ExitCalled {
  int status;
};

class FakeShell : public Shell {
 public:
  FakeShell() {
    // The context is built from static icon data, which outlives each shell. There are no assets,
    // and the "main" window exists from the start.
    context_ = build_launch_context({}, icons_);
    add_window("main");
  }

  LaunchContext& mutable_context() { return context_; }
  const LaunchContext& context() const override { return context_; }

  FakeWindow& add_window(const std::string& label) {
    auto& slot = windows[label];
    // Reusing a label destroys the earlier window, and references to it become invalid. Adding
    // other labels moves no window, since the map holds pointers.
    slot = std::make_unique<FakeWindow>(label);
    return *slot;
  }
  // Null once a test has erased "main" from `windows`.
  FakeWindow* main() {
    auto it = windows.find("main");
    return it == windows.end() ? nullptr : it->second.get();
  }

  Window* find_window(std::string_view label) override {
    auto it = windows.find(std::string(label));
    return it == windows.end() ? nullptr : it->second.get();
  }
  Window* create_window(const WindowDefinition& definition) override {
    // Recorded before the refusal, so a test can tell a failed attempt from none at all.
    created_windows.push_back(definition.label);
    if (!can_create_windows) return nullptr;
    return &add_window(definition.label);
  }
  Status emit_event(std::string_view name, const nlohmann::json& payload) override {
    // The payload is written as compact JSON after the name: an event "ready" with {"a": 1}
    // becomes `ready {"a":1}`.
    events.push_back(std::string(name) + " " + payload.dump());
    return {};
  }
  GlobalShortcutService& launcher_shortcuts() override { return shortcuts; }
  Clipboard& clipboard() override { return clipboard_; }
  Paths& paths() override { return paths_; }
  TrayHost& trays() override { return trays_; }
  Notifier& notifier() override { return notifier_; }
  Status set_activation_policy_accessory() override {
    // Shares its list with set_dock_visibility(), so a test can check which of the two came first.
    setup_steps.push_back("accessory");
    return {};
  }
  Status set_dock_visibility(bool visible) override {
    setup_steps.push_back(visible ? "dock shown" : "dock hidden");
    return {};
  }
  bool request_exit(int status) override {
    // The request is recorded whether or not it counts as delivered, and the process goes on in
    // both cases.
    exit_requests.push_back(status);
    return exit_deliverable;
  }
  // Throwing satisfies [[noreturn]], since control does not come back to the caller.
  [[noreturn]] void cleanup_and_exit(int status) override { throw ExitCalled{status}; }
  void print_diagnostic(std::string_view line) override { diagnostics.emplace_back(line); }

  std::map<std::string, std::unique_ptr<FakeWindow>> windows;
  std::vector<std::string> created_windows;
  bool can_create_windows = true;
  std::vector<std::string> events;
  std::vector<std::string> diagnostics;
  std::vector<std::string> setup_steps;
  std::vector<int> exit_requests;
  bool exit_deliverable = true;

  FakeShortcuts shortcuts;
  FakeClipboard clipboard_;
  FakePaths paths_;
  FakeTrays trays_;
  FakeNotifier notifier_;

 private:
  static inline const std::uint8_t kIconBytes[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  static inline const BundleIcon icons_[] = {{"128x128.png", kIconBytes}};
  LaunchContext context_;
};

}  // namespace pelko::testing
