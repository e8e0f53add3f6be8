// The tray icon of the real host, clicked the way a tray host does it over a
// private session bus; and the host on a desktop that has no tray.
#include <gtest/gtest.h>

// httplib before the X11 headers, whose macros clash with its names.
#include "support/webdriver_client.hpp"
#include "session_bus.hpp"

namespace pelko::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> environment_for(const TempHome& home, const std::string& bus) {
  std::vector<std::string> env = home.environment({"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
  const char* display = std::getenv("DISPLAY");
  env.push_back(std::string("DISPLAY=") + (display ? display : ""));
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
  return env;
}

class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "no X display; run under Xvfb";
    ASSERT_TRUE(bus_.ok()) << "dbus-daemon did not start";
  }

  bool shown(::Window w) {
    return wait_until([&] { return x_.mapped(w); }, 5s);
  }
  bool activate(const std::string& item) {
    return static_cast<bool>(watcher_->call(item, "/StatusNotifierItem",
                                            "org.kde.StatusNotifierItem", "Activate",
                                            g_variant_new("(ii)", 0, 0)));
  }
  Reply click(const std::string& item, const std::string& menu, int id) {
    return watcher_->call(item, menu, "com.canonical.dbusmenu", "Event",
                          g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  }

  TempHome home_;
  XClient x_;
  PrivateBus bus_{home_};
  std::unique_ptr<TrayWatcher> watcher_;
};

TEST_F(Tray, ActivateTogglesSettingsShowsAndQuitEndsWithStatusZero) {
  watcher_ = std::make_unique<TrayWatcher>(bus_.address(), true);
  ASSERT_TRUE(watcher_->error().empty()) << watcher_->error();
  HostRun host(home_, bus_.address());
  auto w = x_.wait_for_window();
  ASSERT_TRUE(w.has_value()) << host.stderr_text();
  auto item = watcher_->wait_for_item();
  ASSERT_TRUE(item.has_value()) << host.stderr_text();
  ASSERT_TRUE(host.wait_ready()) << host.stderr_text();

  // A left click must reach Activate, not open the menu.
  GVariant* is_menu = watcher_->item_property(*item, "ItemIsMenu");
  ASSERT_NE(is_menu, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(is_menu));
  g_variant_unref(is_menu);

  ASSERT_TRUE(activate(*item));
  EXPECT_TRUE(shown(*w)) << host.stderr_text();
  ASSERT_TRUE(activate(*item));
  EXPECT_TRUE(wait_until([&] { return !x_.mapped(*w); }, 5s));

  std::string menu;
  const auto entries = menu_entries(*watcher_, *item, menu);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].second, "Settings");
  EXPECT_EQ(entries[1].second, "");
  EXPECT_EQ(entries[2].second, "Quit Pelko");

  // Settings opens, never toggles: a second choice leaves the window shown.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(click(*item, menu, entries[0].first)) << round;
    EXPECT_TRUE(shown(*w)) << round;
  }

  click(*item, menu, entries[2].first);  // the reply may be lost with the process
  EXPECT_EQ(host.process().wait_exit(10s), std::optional<int>(0)) << host.stderr_text();
}

// Clicks on the icon in quick succession end as their count says.
TEST_F(Tray, QuickClicksEndAsTheirCountSays) {
  watcher_ = std::make_unique<TrayWatcher>(bus_.address(), true);
  ASSERT_TRUE(watcher_->error().empty()) << watcher_->error();
  HostRun host(home_, bus_.address());
  auto w = x_.wait_for_window();
  ASSERT_TRUE(w.has_value()) << host.stderr_text();
  auto item = watcher_->wait_for_item();
  ASSERT_TRUE(item.has_value()) << host.stderr_text();

  // Right after start, before the page is ready: two clicks.
  ASSERT_TRUE(activate(*item));
  ASSERT_TRUE(activate(*item));
  ASSERT_TRUE(host.wait_ready()) << host.stderr_text();
  EXPECT_FALSE(x_.mapped(*w));

  // How long one click takes to act sets how long a state must then last.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(activate(*item));
  ASSERT_TRUE(shown(*w));
  const auto quiet = 4 * std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start) +
                     200ms;
  ASSERT_TRUE(activate(*item));
  ASSERT_TRUE(wait_until([&] { return !x_.mapped(*w); }, 5s));

  for (int gap_ms : {0, 50, 200, 1000}) {
    for (int clicks : {2, 3}) {
      SCOPED_TRACE(std::to_string(clicks) + " clicks " + std::to_string(gap_ms) + " ms apart");
      for (int i = 0; i < clicks; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
        ASSERT_TRUE(activate(*item));
      }
      const bool expect_shown = clicks % 2 == 1;
      EXPECT_TRUE(wait_until([&] { return x_.mapped(*w) == expect_shown; }, 5s));
      EXPECT_TRUE(holds_for([&] { return x_.mapped(*w) == expect_shown; }, quiet));
      if (expect_shown) {
        ASSERT_TRUE(activate(*item));
        ASSERT_TRUE(wait_until([&] { return !x_.mapped(*w); }, 5s));
      }
    }
  }
}

TEST_F(Tray, WithoutATrayTheHostRunsOnAndSaysSoOnce) {
  struct Case {
    std::string name;
    bool bus;  // a session bus without a tray host, or no bus at all
  };
  for (const Case& c : {Case{"bus without a tray host", true}, Case{"no session bus", false}}) {
    SCOPED_TRACE(c.name);
    TempHome home;
    HostRun host(home, c.bus ? bus_.address() : std::string());
    auto w = x_.wait_for_window();
    ASSERT_TRUE(w.has_value()) << host.stderr_text();
    ASSERT_TRUE(host.wait_ready()) << host.stderr_text();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(host.process().running());

    const auto lines = lines_starting(host.stderr_text(), "[Pelko] ");
    ASSERT_EQ(lines.size(), 1u) << host.stderr_text();
    EXPECT_NE(lines[0].find("tray"), std::string::npos) << lines[0];

    // The hotkey is the way in.
    x_.tap(kCtrlShiftSpace);
    EXPECT_TRUE(wait_until([&] { return x_.mapped(*w); }, 5s));
    host.process().stop();
    ASSERT_TRUE(wait_until([&] { return !x_.find("Pelko").has_value(); }, 10s));
  }
}

#ifdef PELKO_HOST_TESTS_AUTOMATION
// What the page hears when the tray summons it.
TEST_F(Tray, ThePageHearsSettingsFromTheMenuAndKeepsItsStateAcrossToggles) {
  watcher_ = std::make_unique<TrayWatcher>(bus_.address(), true);
  ASSERT_TRUE(watcher_->error().empty()) << watcher_->error();
  WebDriverSession page(PELKO_BINARY, environment_for(home_, bus_.address()),
                        home_.root() / "driver-stderr.txt");
  ASSERT_TRUE(page.error().empty()) << page.error();
  auto item = watcher_->wait_for_item();
  ASSERT_TRUE(item.has_value());
  auto w = x_.wait_for_window();
  ASSERT_TRUE(w.has_value());
  // The root starts listening to the host's events as it enables start at
  // login (a summons before that is held on the bus for it).
  ASSERT_TRUE(wait_until(
      [&] { return fs::exists(home_.root() / "config" / "autostart" / "Pelko.desktop"); }));
  std::this_thread::sleep_for(1s);

  ASSERT_EQ(
      page.execute("window.__kept = 'kept';"
                   "window.__heard = [];"
                   "for (const name of ['open-settings', 'open-command-bar']) {"
                   "  window.addEventListener(name, () => __heard.push('window ' + name));"
                   "  document.addEventListener(name, () => __heard.push('document ' + name));"
                   "}"
                   "return true;"),
      json(true));
  // Once: the host event becomes one DOM event on the window, and nothing
  // else arrives.
  auto heard_exactly = [&](const std::string& name) {
    const json expected = {"window " + name};
    json heard;
    wait_until(
        [&] {
          heard = page.execute("return [...window.__heard].sort();");
          return !heard.empty();
        },
        10s);
    std::this_thread::sleep_for(500ms);
    heard = page.execute("const h = [...window.__heard].sort(); window.__heard = []; return h;");
    EXPECT_EQ(heard, expected);
  };

  std::string menu;
  const auto entries = menu_entries(*watcher_, *item, menu);
  ASSERT_FALSE(entries.empty());
  ASSERT_EQ(entries[0].second, "Settings");
  ASSERT_TRUE(click(*item, menu, entries[0].first));
  EXPECT_TRUE(shown(*w));
  heard_exactly("open-settings");

  // Hidden by the icon the page hears nothing; shown again, it hears the
  // command bar's summons and still holds what it held.
  ASSERT_TRUE(activate(*item));
  EXPECT_TRUE(wait_until([&] { return !x_.mapped(*w); }, 5s));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(page.execute("return window.__heard;"), json::array());
  ASSERT_TRUE(activate(*item));
  EXPECT_TRUE(shown(*w));
  heard_exactly("open-command-bar");
  EXPECT_EQ(page.execute("return window.__kept;"), json("kept"));
}
#endif

}  // namespace
}  // namespace pelko::test
