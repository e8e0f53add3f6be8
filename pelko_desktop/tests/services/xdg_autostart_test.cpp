/*
 * Tests the autostart entry on three levels: the text made by desktop_entry_text, the file that
 * XdgAutostart writes and removes, and the command interface on top of it. exec_argv reads the
 * Exec line back as a launcher would, so the checks are about the resulting program path and not
 * only the escaping. Tests that touch files use TempHome, which points HOME and XDG_CONFIG_HOME
 * into a temporary folder and restores them afterwards.
 */
#include "shell/services/xdg_autostart.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <glib.h>
#include <gtest/gtest.h>

namespace pelko {
namespace {
namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, not an error.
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
    // Removes one sign of each pair, and ++at steps over the one that stays, so it is not paired
    // again. "/opt/100%%/pelko" becomes "/opt/100%/pelko", and "%%%%" becomes "%%".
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
    // Only variables that are set get saved, and they are copied into strings because setenv below
    // may invalidate the pointers from getenv.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
      if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  }
  void TearDown() override {
    // Both are cleared first, so a variable that was not set before the test is unset again
    // afterwards.
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
    fs::remove_all(root);
  }
  fs::path root;
  std::vector<std::pair<std::string, std::string>> saved;
};

TEST(DesktopEntry, ExecRoundTripsAwkwardProgramPaths) {
  // Each path stresses a different layer: spaces, a percent sign, characters special inside
  // quotes, shell operators, a real tab and newline, and non-ASCII UTF-8. Each must come back as
  // exactly one argument.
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
  // The exact text is fixed here; the space in the path is what calls for quotes around it.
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
  // The first path is not valid UTF-8 and the second holds a control character.
  for (const char* path : {"/opt/\xff\xfe/pelko", "/opt/bell\x07/pelko"}) {
    auto entry = desktop_entry_text("Pelko", path);
    ASSERT_FALSE(entry.has_value()) << path;
    EXPECT_TRUE(entry.error().starts_with("The program path")) << entry.error();
  }
}

TEST_F(TempHome, EnableIsEnabledDisableRoundTrip) {
  XdgAutostart autostart("Pelko");
  // Neither config nor autostart exists at this point, so enable has to create the folders itself.
  const fs::path entry = root / "config/autostart/Pelko.desktop";
  EXPECT_EQ(autostart.is_enabled(), false);
  ASSERT_TRUE(autostart.enable().has_value());
  EXPECT_EQ(autostart.is_enabled(), true);
  // The running program, as the kernel names it.
  EXPECT_EQ(exec_argv(read(entry)),
            std::vector<std::string>{fs::read_symlink("/proc/self/exe").string()});
  ASSERT_TRUE(autostart.enable().has_value()) << "enabling twice";
  ASSERT_TRUE(autostart.disable().has_value());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(autostart.is_enabled(), false);
  // Disabling when no entry exists counts as success.
  EXPECT_TRUE(autostart.disable().has_value()) << "disabling twice";
}

TEST_F(TempHome, UnwritableFolderGivesAnErrorAndLeavesNothing) {
  fs::create_directories(root / "config");
  // The temporary stream closes at the end of this statement, so the file is in place before
  // enable runs. A plain file blocks the folder even for root, whom permission bits would not
  // stop.
  std::ofstream(root / "config/autostart") << "a file where the folder should be";
  XdgAutostart autostart("Pelko");
  auto status = autostart.enable();
  ASSERT_FALSE(status.has_value());
  EXPECT_NE(status.error().find("autostart"), std::string::npos) << status.error();
  EXPECT_EQ(autostart.is_enabled(), false);
}

TEST_F(TempHome, CommandsAnswerNullAndBool) {
  XdgAutostart autostart("Pelko", fs::path("/usr/bin/pelko"));
  AutostartCommands commands(autostart);
  EXPECT_EQ(commands.plugin(), "autostart");
  auto run = [&](std::string_view operation) {
    // As long as no reply has come the result is a failure. The reply must come during invoke,
    // since the callback refers to locals.
    CommandResult<CommandValue> out = refuse(FailureKind::Unavailable, "no reply");
    const nlohmann::json none = nlohmann::json::object();
    commands.invoke(operation, ArgReader("plugin:autostart|" + std::string(operation), none), {},
                    [&](CommandResult<CommandValue> r) { out = std::move(r); });
    return out;
  };
  using nlohmann::json;
  EXPECT_EQ(std::get<CommandJson>(*run("is_enabled")), json(false));
  EXPECT_EQ(std::get<CommandJson>(*run("enable")), json(nullptr));
  EXPECT_EQ(std::get<CommandJson>(*run("is_enabled")), json(true));
  EXPECT_EQ(std::get<CommandJson>(*run("disable")), json(nullptr));
  EXPECT_EQ(run("launch").error().message, "Command plugin:autostart|launch not found");
  EXPECT_EQ(run("launch").error().kind, FailureKind::NotFound);

  // Both must go: with only XDG_CONFIG_HOME removed, a location could still be derived from HOME.
  // TearDown restores the saved values.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  auto failed = run("enable");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, FailureKind::Io);
  EXPECT_NE(failed.error().message.find("HOME"), std::string::npos) << failed.error();
}

}  // namespace
}  // namespace pelko
