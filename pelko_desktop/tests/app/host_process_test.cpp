// The real host under a virtual display: start-up, the hidden window, the
// hotkey and the close request.
#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/temp_home.hpp"
#include "support/x11_windows.hpp"

namespace pelko::test {
namespace {

class HostProcess : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(probe_.ok()) << "no X display; run under Xvfb"; }
  std::unique_ptr<Child> start(std::vector<std::string> args = {},
                               const std::vector<std::string>& drop_env = {}) {
    args.insert(args.begin(), PELKO_BINARY);
    return std::make_unique<Child>(args, home_.environment(drop_env), home_.root() / "stderr.txt");
  }

  TempHome home_;
  XWindows probe_;
};

TEST_F(HostProcess, StartsWithItsWindowHiddenAndSurvivesACloseRequest) {
  auto host = start();
  std::optional<::Window> window;
  ASSERT_TRUE(wait_until([&] { return (window = probe_.find("Pelko")).has_value(); }))
      << host->stderr_text();
  ASSERT_TRUE(host->running()) << host->stderr_text();
  EXPECT_FALSE(probe_.is_mapped(*window));

  // The launcher hotkey shows it, above everything and out of the task bar
  // and pager; a close request hides it again without ending the process.
  // The window exists before setup has bound the hotkey, so an early press
  // may go unheard: press again while it stays hidden.
  bool shown = false;
  for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
    ASSERT_EQ(std::system("xdotool key ctrl+shift+space"), 0);
    shown = wait_until([&] { return probe_.is_mapped(*window); }, std::chrono::seconds(2));
  }
  ASSERT_TRUE(shown) << host->stderr_text();
  auto states = probe_.atoms(*window, "_NET_WM_STATE");
  for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                            "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_STICKY"}) {
    EXPECT_NE(std::find(states.begin(), states.end(), state), states.end()) << state;
  }
  probe_.send_close_request(*window);
  EXPECT_TRUE(wait_until([&] { return !probe_.is_mapped(*window); })) << host->stderr_text();
  EXPECT_TRUE(host->running()) << host->stderr_text();
  EXPECT_EQ(probe_.find("Pelko"), window);
  EXPECT_FALSE(probe_.is_mapped(*window));

  // The same window comes back on the next press (so the process lived on).
  ASSERT_EQ(std::system("xdotool key ctrl+shift+space"), 0);
  EXPECT_TRUE(wait_until([&] { return probe_.is_mapped(*window); })) << host->stderr_text();
}

TEST_F(HostProcess, RefusesToStartWithoutADisplayOrWithArguments) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> drop_env;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{}, {"DISPLAY", "WAYLAND_DISPLAY"}, "xvfb-run -a pelko"},
      {{"--verbose"}, {}, "Unknown argument: --verbose"},
  };
  for (const Case& c : cases) {
    auto host = start(c.args, c.drop_env);
    auto status = host->wait_exit();
    ASSERT_TRUE(status.has_value()) << c.says;
    EXPECT_NE(*status, 0) << c.says;
    // The toolkit may warn first (no accessibility bus, say): the refusal is our own line.
    const std::string err = host->stderr_text();
    const auto at = err.find(c.says);
    ASSERT_NE(at, std::string::npos) << err;
    const auto line_start = err.rfind('\n', at);
    EXPECT_TRUE(err.compare(line_start == std::string::npos ? 0 : line_start + 1, 8, "[Pelko] ") ==
                0)
        << err;
  }
}

}  // namespace
}  // namespace pelko::test
