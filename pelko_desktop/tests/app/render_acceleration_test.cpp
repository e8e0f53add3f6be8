// The choice of GPU compositing from the machine's render nodes.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/app/render_acceleration.hpp"
#include "support/temp_home.hpp"

namespace pelko {
namespace {

TEST(RenderAcceleration, OnlyARenderNodeCountsAsAGpu) {
  const test::TempHome home;
  const auto dri = home.root() / "dri";
  EXPECT_FALSE(gpu_render_node_present(dri));
  std::filesystem::create_directory(dri);
  EXPECT_FALSE(gpu_render_node_present(dri));
  // A display controller alone draws nothing for WebKit.
  std::ofstream(dri / "card0").put('\0');
  EXPECT_FALSE(gpu_render_node_present(dri));
  std::ofstream(dri / "renderD128").put('\0');
  EXPECT_TRUE(gpu_render_node_present(dri));
}

}  // namespace
}  // namespace pelko
