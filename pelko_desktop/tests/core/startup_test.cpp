#include "core/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

namespace pelko {
namespace {

struct Recorder {
  std::vector<std::string> lines;
  int runs = 0;
  LinePrinter printer() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

TEST(RunHost, BuildsOnABigStackThenRuns) {
  Recorder run;
  std::size_t stack_size = 0;
  bool on_other_thread = false;
  const pthread_t main_thread = pthread_self();
  const int status = run_host(
      [&] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
        on_other_thread = !pthread_equal(pthread_self(), main_thread);
        LaunchContext context;
        context.identity.product_name = "built";
        return context;
      },
      [&](LaunchContext context) -> Result<int> {
        ++run.runs;
        EXPECT_EQ(context.identity.product_name, "built");
        EXPECT_TRUE(pthread_equal(pthread_self(), main_thread));
        return 0;
      },
      run.printer());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run.runs, 1);
  EXPECT_TRUE(on_other_thread);
  EXPECT_GE(stack_size, 8388608u);
  EXPECT_TRUE(run.lines.empty());
}

TEST(RunHost, ContextFailureExits101WithoutRunning) {
  Recorder run;
  const int status =
      run_host([]() -> LaunchContext { throw std::runtime_error("asset table corrupt"); },
               [&](LaunchContext) -> Result<int> {
                 ++run.runs;
                 return 0;
               },
               run.printer());
  EXPECT_EQ(status, 101);
  EXPECT_EQ(run.runs, 0);
  EXPECT_EQ(run.lines, std::vector<std::string>{
                           "[Pelko] failed to create the generated context: asset table corrupt"});
}

TEST(RunHost, RunFailureIsFatal) {
  Recorder run;
  const int status =
      run_host([] { return LaunchContext{}; },
               [](LaunchContext) -> Result<int> { return fail("no tray support"); }, run.printer());
  EXPECT_EQ(status, 101);
  EXPECT_EQ(run.lines,
            std::vector<std::string>{"[Pelko] error while running Pelko: no tray support"});
}

}  // namespace
}  // namespace pelko
