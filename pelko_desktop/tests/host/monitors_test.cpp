// Placement on a desktop of two monitors side by side: the window covers the
// whole frame of the monitor it was last on.
#include <gtest/gtest.h>
#include <unistd.h>

#include "host_harness.hpp"

#include <X11/extensions/Xrandr.h>

namespace pelko::test {
namespace {

using namespace std::chrono_literals;

constexpr Frame kLeft{0, 0, 1280, 1080};
constexpr Frame kRight{1280, 0, 1280, 1080};

// Xvfb offers one RandR output and GDK counts monitors by output, so two
// monitors need a server with two outputs: Xorg with its dummy video driver,
// whose second output comes alive once it is given a mode.
constexpr const char* kXorgConfig = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "card"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
  Modeline "1280x1080" 100.00 1280 1312 1400 1432 1080 1100 1103 1120
EndSection
Section "Screen"
  Identifier "screen"
  Device "card"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1280x1080"
    Virtual 2560 1080
  EndSubSection
EndSection
)";

constexpr const char* kXorg = "/usr/lib/xorg/Xorg";
constexpr const char* kDummyDriver = "/usr/lib/xorg/modules/drivers/dummy_drv.so";

int free_display_number() {
  for (int n = 140; n < 200; ++n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (!fs::exists(socket) && !fs::exists(lock)) return n;
  }
  return -1;
}

// The monitors as GDK counts them: those whose output is connected.
std::vector<Frame> monitors(Display* dpy) {
  std::vector<Frame> out;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy));
  int count = 0;
  XRRMonitorInfo* list = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
  for (int i = 0; i < count && resources; ++i) {
    if (list[i].noutput < 1) continue;
    XRROutputInfo* output = XRRGetOutputInfo(dpy, resources, list[i].outputs[0]);
    if (output && output->connection != RR_Disconnected)
      out.push_back({list[i].x, list[i].y, list[i].width, list[i].height});
    if (output) XRRFreeOutputInfo(output);
  }
  if (list) XRRFreeMonitors(list);
  if (resources) XRRFreeScreenResources(resources);
  return out;
}

class TwoMonitors : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kXorg) || !fs::exists(kDummyDriver))
      GTEST_SKIP()
          << "needs Xorg with the dummy video driver (xserver-xorg-core, xserver-xorg-video-dummy)";
    if (geteuid() != 0) GTEST_SKIP() << "Xorg with the dummy driver needs root";
    const int number = free_display_number();
    ASSERT_GE(number, 0);
    display_ = ":" + std::to_string(number);
    std::ofstream(home_.root() / "xorg.conf") << kXorgConfig;
    server_ = std::make_unique<Child>(
        std::vector<std::string>{kXorg, display_, "-config", (home_.root() / "xorg.conf").string(),
                                 "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts",
                                 "-logfile", (home_.root() / "xorg.log").string()},
        home_.environment(), home_.root() / "xorg-stderr.txt");
    ASSERT_TRUE(wait_until(
                    [&] {
                      x_ = std::make_unique<XClient>(display_);
                      return x_->ok() || !server_->running();
                    },
                    20s) &&
                x_->ok())
        << server_->stderr_text();

    const std::string xrandr = "DISPLAY=" + display_ + " xrandr";
    // The output counts as connected from the next full probe after its mode is set.
    ASSERT_EQ(std::system((xrandr + " --addmode DUMMY1 1280x1080 && " + xrandr +
                           " --fb 2560x1080 --output DUMMY1 --mode 1280x1080 --pos 1280x0 && " +
                           xrandr + " --query >/dev/null")
                              .c_str()),
              0);
    ASSERT_TRUE(wait_until([&] { return monitors(x_->display()).size() == 2; }, 5s));
    const auto found = monitors(x_->display());
    ASSERT_EQ(found, (std::vector<Frame>{kLeft, kRight}));
  }

  void TearDown() override {
    host_.reset();
    x_.reset();
    if (server_) server_->stop();
  }

  bool toggled_to(::Window w, bool shown) {
    x_->tap(kCtrlShiftSpace);
    return wait_until([&] { return x_->mapped(w) == shown; }, 5s);
  }

  TempHome home_;
  std::string display_;
  std::unique_ptr<Child> server_;
  std::unique_ptr<XClient> x_;
  std::unique_ptr<HostRun> host_;
};

TEST_F(TwoMonitors, ShowsCoveringTheMonitorItWasLastOn) {
  host_ = std::make_unique<HostRun>(home_, std::string(), display_);
  auto w = x_->wait_for_window();
  ASSERT_TRUE(w.has_value()) << host_->stderr_text();
  ASSERT_TRUE(host_->wait_ready()) << host_->stderr_text();

  // Created centred on the first monitor, shown it covers that one.
  ASSERT_TRUE(toggled_to(*w, true)) << host_->stderr_text();
  EXPECT_TRUE(wait_until([&] { return x_->frame(*w) == kLeft; }, 5s)) << x_->frame(*w);

  // Moved over to the second monitor while shown, it comes back there, over
  // its whole frame, on every later summons; also after a nudge within that
  // monitor, when the placement asked for equals the previous one.
  for (const auto& [x, y] : {std::pair{1500, 200}, std::pair{1300, 40}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    XMoveWindow(x_->display(), *w, x, y);
    XSync(x_->display(), False);
    ASSERT_TRUE(wait_until([&] { return x_->frame(*w).value_or(Frame{}).x == x; }, 5s))
        << x_->frame(*w);
    std::this_thread::sleep_for(300ms);  // the host hears of the move
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      ASSERT_TRUE(toggled_to(*w, false));
      ASSERT_TRUE(toggled_to(*w, true));
      EXPECT_TRUE(wait_until([&] { return x_->frame(*w) == kRight; }, 5s)) << x_->frame(*w);
    }
  }
}

}  // namespace
}  // namespace pelko::test
