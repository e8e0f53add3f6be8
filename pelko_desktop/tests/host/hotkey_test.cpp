// The launcher hotkey of the real host: the stored choice, the two fallbacks,
// press against release, and a combination another program already holds.
#include <gtest/gtest.h>

#include "host_harness.hpp"

namespace pelko::test {
namespace {

using namespace std::chrono_literals;

// Long enough for the host to have reacted to a key event it was going to act on.
constexpr auto kSettle = kPageSettle;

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
    if (!wait_until([&] { return x_.mapped(w); }, 5s)) return false;
    std::this_thread::sleep_for(kPageSettle);
    return x_.mapped(w);
  }
  bool hides_after(::Window w, const Combo& combo) {
    x_.tap(combo);
    return wait_until([&] { return !x_.mapped(w); }, 5s);
  }
  // The combination does nothing: the window keeps the state it had.
  bool ignored(::Window w, const Combo& combo) {
    const bool before = x_.mapped(w);
    x_.tap(combo);
    std::this_thread::sleep_for(kSettle);
    return x_.mapped(w) == before;
  }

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
    x_.press(combo);
    ASSERT_TRUE(wait_until([&] { return x_.mapped(w); }, 5s)) << host_->stderr_text();
    // Letting go, or a release that no press preceded, must not toggle back.
    x_.release(combo);
    std::this_thread::sleep_for(kSettle);
    EXPECT_TRUE(x_.mapped(w));
    x_.release_only(combo);
    std::this_thread::sleep_for(kSettle);
    EXPECT_TRUE(x_.mapped(w));

    EXPECT_TRUE(hides_after(w, combo));
  }
  // The folder for the stored choice exists; the file does not until a change.
  EXPECT_TRUE(fs::is_directory(stored_file().parent_path()));
  EXPECT_FALSE(fs::exists(stored_file()));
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
  const std::vector<Case> cases = {
      // The stored text is the default itself, so nothing else is tried.
      {"", "[Pelko] Failed to register shortcut CommandOrControl+Shift+Space: ", {}, {kCtrlShiftK, kCtrlShiftSpace}},
      {"ctrl+alt+p",
       "[Pelko] Failed to register fallback shortcut CommandOrControl+Shift+Space: ",
       {kCtrlAltP, kCtrlShiftK},
       {kCtrlShiftSpace}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.empty() ? "no stored choice" : c.stored);
    TempHome home;
    if (!c.stored.empty()) {
      fs::path file = home.root() / "config" / "app.pelko.desktop" / "pelko" / "desktop-shortcut.txt";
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
