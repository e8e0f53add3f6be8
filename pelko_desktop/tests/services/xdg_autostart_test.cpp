#include "shell/services/xdg_autostart.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include <glib.h>
#include <gtest/gtest.h>

namespace pelko {
namespace {
namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What a desktop environment gets back from an Exec line: the key file's
// string unescaping, shell-style word splitting, then "%%" as "%".
std::vector<std::string> exec_argv(const std::string& entry) {
  GKeyFile* file = g_key_file_new();
  EXPECT_TRUE(
      g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(file);
  gint argc = 0;
  gchar** argv = nullptr;
  EXPECT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr)) << exec;
  g_free(exec);
  std::vector<std::string> out;
  for (gint i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    for (std::size_t at = 0; (at = arg.find("%%", at)) != std::string::npos; ++at) arg.erase(at, 1);
    out.push_back(arg);
  }
  g_strfreev(argv);
  return out;
}

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("pelko-autostart-" + std::to_string(getpid()));
    fs::create_directories(root);
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
      if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
    fs::remove_all(root);
  }
  fs::path root;
  std::vector<std::pair<std::string, std::string>> saved;
};

TEST(DesktopEntry, ExecRoundTripsAwkwardProgramPaths) {
  for (const char* path :
       {"/usr/bin/pelko", "/opt/My Apps/pelko", "/opt/100%/pelko", "/opt/a\"b`c$d\\e/pelko",
        "/opt/it's;(x)|y&z*?#~<>/pelko", "/opt/tab\there/new\nline/pelko",
        "/opt/\xd0\x9f\xd0\xb5\xd0\xbb\xd1\x8c\xd0\xba\xd0\xbe/pelko"}) {
    SCOPED_TRACE(path);
    auto entry = desktop_entry_text("Pelko", path);
    ASSERT_TRUE(entry.has_value()) << entry.error();
    EXPECT_EQ(exec_argv(*entry), std::vector<std::string>{path});
  }
}

TEST(DesktopEntry, IsAStartAtLoginEntryWithoutArguments) {
  auto entry = desktop_entry_text("Pelko", "/opt/My Apps/pelko");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(*entry,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Pelko\n"
            "Exec=\"/opt/My Apps/pelko\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

TEST(DesktopEntry, RefusesPathsTheFormatCannotCarry) {
  for (const char* path : {"/opt/\xff\xfe/pelko", "/opt/bell\x07/pelko"}) {
    auto entry = desktop_entry_text("Pelko", path);
    ASSERT_FALSE(entry.has_value()) << path;
    EXPECT_TRUE(entry.error().starts_with("The program path")) << entry.error();
    EXPECT_FALSE(launch_agent_plist("app.example.pelko", path).has_value()) << path;
  }
}

TEST(LaunchAgent, PlistRunsTheProgramAtLoadWithEscapedText) {
  auto plist =
      launch_agent_plist("app.example.pelko", "/Applications/A&B <x>.app/Contents/MacOS/pelko");
  ASSERT_TRUE(plist.has_value());
  EXPECT_EQ(*plist,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "  <key>Label</key>\n"
            "  <string>app.example.pelko</string>\n"
            "  <key>ProgramArguments</key>\n"
            "  <array>\n"
            "    <string>/Applications/A&amp;B &lt;x&gt;.app/Contents/MacOS/pelko</string>\n"
            "  </array>\n"
            "  <key>RunAtLoad</key>\n"
            "  <true/>\n"
            "</dict>\n"
            "</plist>\n");
}

TEST_F(TempHome, EnableIsEnabledDisableRoundTrip) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Autostart>()> make;
    fs::path file;
  };
  const Case cases[] = {
      {"xdg", [] { return std::make_unique<FileAutostart>(xdg_autostart("Pelko")); },
       root / "config/autostart/Pelko.desktop"},
      {"launch agent",
       [] { return std::make_unique<FileAutostart>(launch_agent_autostart("app.example.pelko")); },
       root / "home/Library/LaunchAgents/app.example.pelko.plist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto autostart = c.make();
    EXPECT_EQ(autostart->is_enabled(), false);
    ASSERT_TRUE(autostart->enable().has_value());
    EXPECT_EQ(autostart->is_enabled(), true);
    // The running program, as the kernel names it.
    const std::string content = read(c.file);
    EXPECT_NE(content.find(fs::read_symlink("/proc/self/exe").string()), std::string::npos)
        << content;
    ASSERT_TRUE(autostart->enable().has_value()) << "enabling twice";
    ASSERT_TRUE(autostart->disable().has_value());
    EXPECT_FALSE(fs::exists(c.file));
    EXPECT_EQ(autostart->is_enabled(), false);
    EXPECT_TRUE(autostart->disable().has_value()) << "disabling twice";
  }
}

TEST_F(TempHome, UnwritableFolderGivesAnErrorAndLeavesNothing) {
  fs::create_directories(root / "config");
  std::ofstream(root / "config/autostart") << "a file where the folder should be";
  FileAutostart autostart = xdg_autostart("Pelko");
  auto status = autostart.enable();
  ASSERT_FALSE(status.has_value());
  EXPECT_NE(status.error().find("autostart"), std::string::npos) << status.error();
  EXPECT_EQ(autostart.is_enabled(), false);
}

TEST_F(TempHome, CommandsAnswerNullAndBool) {
  FileAutostart autostart = xdg_autostart("Pelko", fs::path("/usr/bin/pelko"));
  AutostartCommands commands(autostart);
  EXPECT_EQ(commands.plugin(), "autostart");
  auto run = [&](std::string_view operation) {
    Result<CommandValue> out = fail("no reply");
    commands.invoke(operation, nlohmann::json::object(), {},
                    [&](Result<CommandValue> r) { out = std::move(r); });
    return out;
  };
  using nlohmann::json;
  EXPECT_EQ(std::get<CommandJson>(*run("is_enabled")), json(false));
  EXPECT_EQ(std::get<CommandJson>(*run("enable")), json(nullptr));
  EXPECT_EQ(std::get<CommandJson>(*run("is_enabled")), json(true));
  EXPECT_EQ(std::get<CommandJson>(*run("disable")), json(nullptr));
  EXPECT_EQ(run("launch").error(), "Unknown autostart operation: launch");

  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  auto failed = run("enable");
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("HOME"), std::string::npos) << failed.error();
}

}  // namespace
}  // namespace pelko
