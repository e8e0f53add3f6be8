// The launcher hotkey of the real host: the stored choice, the two fallbacks,
// press against release, and a combination another program already holds.
#include <gtest/gtest.h>

#include "host_harness.hpp"

namespace pelko::test {
namespace {

using namespace std::chrono_literals;

class Hotkey : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x_.ok()) << "no X display; run under Xvfb"; }

  fs::path stored_file() const {
    return home_.root() / "config" / "app.pelko.desktop" / "pelko" / "desktop-shortcut.txt";
  }

  // Starts the host and waits until its hotkeys are bound.
  ::Window start() {
    host_ = std::make_unique<HostRun>(home_);
    auto window = x_.wait_for_window();
    EXPECT_TRUE(window.has_value()) << host_->stderr_text();
    EXPECT_TRUE(host_->wait_ready()) << host_->stderr_text();
    return window.value_or(0);
  }

  bool shows_after(::Window w, const Combo& combo) {
    x_.tap(combo);
    return wait_until([&] { return x_.mapped(w); }, 5s);
  }
  bool hides_after(::Window w, const Combo& combo) {
    x_.tap(combo);
    return wait_until([&] { return !x_.mapped(w); }, 5s);
  }
  // A working combination shows the window; how long that took, times a
  // margin, is how long a combination that does nothing is watched.
  bool calibrate(::Window w, const Combo& working) {
    const auto start = std::chrono::steady_clock::now();
    if (!shows_after(w, working)) return false;
    quiet_ = 4 * std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start) +
             200ms;
    return hides_after(w, working);
  }
  // The combination does nothing: the window stays hidden.
  bool ignored(::Window w, const Combo& combo) {
    if (quiet_ == 0ms || x_.mapped(w)) return false;
    x_.tap(combo);
    return holds_for([&] { return !x_.mapped(w); }, quiet_);
  }
  std::chrono::milliseconds quiet_{0};

  TempHome home_;
  XClient x_;
  std::unique_ptr<HostRun> host_;
};

TEST_F(Hotkey, WithoutAStoredChoiceBothBuiltInCombinationsToggleOnPressOnly) {
  const ::Window w = start();
  ASSERT_NE(w, 0u);
  ASSERT_FALSE(x_.mapped(w));
  for (const Combo& combo : {kCtrlShiftSpace, kCtrlShiftK}) {
    SCOPED_TRACE(combo.name);
    const auto start = std::chrono::steady_clock::now();
    x_.press(combo);
    ASSERT_TRUE(wait_until([&] { return x_.mapped(w); }, 5s)) << host_->stderr_text();
    // Letting go, or a release that no press preceded, must not toggle back
    // within several times the time the press took to act.
    const auto quiet = 4 * std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start) +
                       200ms;
    x_.release(combo);
    EXPECT_TRUE(holds_for([&] { return x_.mapped(w); }, quiet));
    x_.release_only(combo);
    EXPECT_TRUE(holds_for([&] { return x_.mapped(w); }, quiet));

    EXPECT_TRUE(hides_after(w, combo));
  }
  // The folder for the stored choice exists; the file does not until a change.
  EXPECT_TRUE(fs::is_directory(stored_file().parent_path()));
  EXPECT_FALSE(fs::exists(stored_file()));
}

// The host alone shows and hides on a summons: presses in quick succession
// end as their count says, however close together, and the state lasts (a
// late request from the page cannot show the window again).
TEST_F(Hotkey, QuickPressesEndAsTheirCountSaysAtAnyGap) {
  // Right after start: as soon as the hotkey is bound, while the page is
  // still loading.
  host_ = std::make_unique<HostRun>(home_);
  auto w = x_.wait_for_window();
  ASSERT_TRUE(w.has_value()) << host_->stderr_text();
  ASSERT_TRUE(wait_until([&] { return x_.held_elsewhere(kCtrlShiftSpace); }, 30s))
      << host_->stderr_text();
  x_.tap(kCtrlShiftSpace);
  x_.tap(kCtrlShiftSpace);
  ASSERT_TRUE(host_->wait_ready()) << host_->stderr_text();
  // The page has loaded and answered whatever it heard; measure how long a
  // press takes to act, for how long a state must then last.
  ASSERT_FALSE(x_.mapped(*w));
  ASSERT_TRUE(calibrate(*w, kCtrlShiftSpace));

  for (int gap_ms : {0, 50, 200, 1000}) {
    SCOPED_TRACE("gap " + std::to_string(gap_ms) + " ms");
    const auto gap = std::chrono::milliseconds(gap_ms);
    for (int presses : {2, 3}) {
      SCOPED_TRACE(std::to_string(presses) + " presses");
      ASSERT_TRUE(wait_until([&] { return !x_.mapped(*w); }, 5s));
      for (int i = 0; i < presses; ++i) {
        if (i > 0) std::this_thread::sleep_for(gap);
        x_.tap(kCtrlShiftSpace);
      }
      const bool shown = presses % 2 == 1;
      EXPECT_TRUE(settles_at([&] { return x_.mapped(*w) == shown; }, quiet_));
      if (shown) x_.tap(kCtrlShiftSpace);
    }
  }
  EXPECT_TRUE(wait_until([&] { return !x_.mapped(*w); }, 5s));
}

TEST_F(Hotkey, AHandEditedChoiceAndBothFallbacksAllToggleAndTheFileIsLeftAlone) {
  fs::create_directories(stored_file().parent_path());
  { std::ofstream(stored_file(), std::ios::binary) << "ctrl+alt+p"; }
  const auto written = fs::last_write_time(stored_file());

  const ::Window w = start();
  ASSERT_NE(w, 0u);
  for (const Combo& combo : {kCtrlAltP, kCtrlShiftSpace, kCtrlShiftK}) {
    EXPECT_TRUE(shows_after(w, combo)) << combo.name << "\n" << host_->stderr_text();
    EXPECT_TRUE(hides_after(w, combo)) << combo.name;
  }

  std::ifstream in(stored_file(), std::ios::binary);
  const std::string content{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(content, "ctrl+alt+p");
  EXPECT_EQ(fs::last_write_time(stored_file()), written);
  EXPECT_TRUE(lines_starting(host_->stderr_text(), "[Pelko] Failed to register").empty())
      << host_->stderr_text();
}

TEST_F(Hotkey, ADefaultHeldByAnotherProgramIsReportedAndOnlyAStoredChoiceKeepsOthersAlive) {
  struct Case {
    std::string stored;  // empty: no file
    std::string reported;
    std::vector<Combo> working, dead;
  };
  // The case with working combinations first: it measures how long a dead
  // one is watched.
  const std::vector<Case> cases = {
      {"ctrl+alt+p",
       "[Pelko] Failed to register fallback shortcut CommandOrControl+Shift+Space: ",
       {kCtrlAltP, kCtrlShiftK},
       {kCtrlShiftSpace}},
      // The stored text is the default itself, so nothing else is tried.
      {"",
       "[Pelko] Failed to register shortcut CommandOrControl+Shift+Space: ",
       {},
       {kCtrlShiftK, kCtrlShiftSpace}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.empty() ? "no stored choice" : c.stored);
    TempHome home;
    if (!c.stored.empty()) {
      fs::path file =
          home.root() / "config" / "app.pelko.desktop" / "pelko" / "desktop-shortcut.txt";
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << c.stored;
    }
    // Another program's grab lives as long as its connection.
    XClient other;
    ASSERT_TRUE(other.grab(kCtrlShiftSpace));

    HostRun host(home);
    auto w = x_.wait_for_window();
    ASSERT_TRUE(w.has_value()) << host.stderr_text();
    ASSERT_TRUE(host.wait_ready()) << host.stderr_text();

    const auto failures = lines_starting(host.stderr_text(), "[Pelko] Failed to register");
    ASSERT_EQ(failures.size(), 1u) << host.stderr_text();
    EXPECT_TRUE(failures[0].starts_with(c.reported)) << failures[0];
    EXPECT_GT(failures[0].size(), c.reported.size()) << "the error text is missing";

    if (!c.working.empty()) ASSERT_TRUE(calibrate(*w, c.working.front()));
    for (const Combo& combo : c.working) {
      EXPECT_TRUE(shows_after(*w, combo)) << combo.name;
      EXPECT_TRUE(hides_after(*w, combo)) << combo.name;
    }
    for (const Combo& combo : c.dead) EXPECT_TRUE(ignored(*w, combo)) << combo.name;
    EXPECT_FALSE(x_.mapped(*w));
    host.process().stop();
    // The next case looks the window up by title again.
    ASSERT_TRUE(wait_until([&] { return !x_.find("Pelko").has_value(); }, 10s));
  }
}

}  // namespace
}  // namespace pelko::test
