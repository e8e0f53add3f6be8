#include "core/shortcut.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>

#include "fakes.hpp"

namespace pelko {
namespace {

using testing::FakeShell;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

struct NormalizeCase {
  std::string typed;
  std::string expected;
};

TEST(NormalizeShortcut, MapsAliasesAndCapitalisesOtherPieces) {
  const NormalizeCase cases[] = {
      {"cmd shift space", "CommandOrControl+Shift+Space"},
      {"Ctrl, Alt, P", "Ctrl+Alt+P"},
      {"cmd + k", "CommandOrControl+K"},
      {" , ,, ", ""},
      {"", ""},
      {"Meta+Option+comma", "CommandOrControl+Alt+Comma"},
      {"SUPER+CmdOrCtrl+CommandOrControl+control",
       "CommandOrControl+CommandOrControl+CommandOrControl+Ctrl"},
      {"f12", "F12"},
      {"arrowup", "Arrowup"},
      {"PAGEDOWN", "Pagedown"},
      {"shift+shift+a", "Shift+Shift+A"},  // repeated pieces stay
      {"cmd,", "CommandOrControl"},
      {"\tCtrl\t+\na", "Ctrl+A"},      // other white space is trimmed, not a separator
      {"ctrl\t\talt", "Ctrl\t\talt"},  // ...and only at the ends of a piece
      {"alt+ +K", "Alt+K"},
      // Full Unicode case rules.
      {"ß", "SS"},
      {"STRASSE+straße", "Strasse+Straße"},
      {"ÄLT", "Ält"},
      {"ﬁx", "FIx"},
      {"ΟΔΟΣ", "Οδος"},  // final sigma when lower-casing
      {"İ", "I\u0307"},  // dotted capital I lower-cases to two characters
      {"ǅ", "Ǆ"},
      // Bytes that are no UTF-8 become U+FFFD; NUL is a character like others.
      {"ctrl+\xff\xfe", "Ctrl+\uFFFD\uFFFD"},
      {std::string("A\0B+c", 5), std::string("A\0b+C", 5)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_shortcut(c.typed), c.expected) << "typed: \"" << c.typed << "\"";
  }
}

TEST(NormalizeShortcut, IsStableOnItsOwnOutput) {
  for (const char* text : {"CommandOrControl+Shift+Space", "Ctrl+Alt+P", "Alt+F12"}) {
    EXPECT_EQ(normalize_shortcut(text), text);
  }
}

// The host runs in the user's locale, and GLib lower-cases I differently in
// Turkic and Lithuanian ones. Checked in whichever of them is installed.
TEST(NormalizeShortcut, DoesNotFollowTheUserLocale) {
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  int checked = 0;
  for (const char* locale : {"tr_TR.UTF-8", "az_AZ.UTF-8", "lt_LT.UTF-8"}) {
    if (!std::setlocale(LC_CTYPE, locale)) continue;
    ++checked;
    EXPECT_EQ(normalize_shortcut("SHIFT insert İ ÌJ"), "Shift+Insert+I\u0307+Ìj") << locale;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  if (checked == 0) GTEST_SKIP() << "no Turkic or Lithuanian locale installed";
}

class ShortcutTest : public ::testing::Test {
 protected:
  FakeShell shell;
  std::filesystem::path file() const { return shell.paths_.shortcut_file(); }
};

TEST_F(ShortcutTest, PathCreatesThePelkoFolder) {
  auto path = shortcut_path(shell);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, file());
  EXPECT_TRUE(std::filesystem::is_directory(file().parent_path()));
}

TEST_F(ShortcutTest, PathReportsResolverAndFolderErrors) {
  shell.paths_.config_error = "no home folder";
  EXPECT_EQ(shortcut_path(shell).error(), "no home folder");

  shell.paths_.config_error.reset();
  write_file(shell.paths_.config() / "pelko", "a file where the folder belongs");
  auto path = shortcut_path(shell);
  ASSERT_FALSE(path);
  EXPECT_NE(path.error().find("pelko"), std::string::npos) << path.error();
}

TEST_F(ShortcutTest, LoadFallsBackToTheDefault) {
  EXPECT_EQ(load_shortcut(shell), "CommandOrControl+Shift+Space");  // no file
  for (std::string_view content :
       {std::string_view(""), std::string_view(" \n\t "), std::string_view("ctrl+\xff\xfe")}) {
    write_file(file(), content);
    EXPECT_EQ(load_shortcut(shell), "CommandOrControl+Shift+Space") << content;
  }
  shell.paths_.config_error = "no home folder";
  EXPECT_EQ(load_shortcut(shell), "CommandOrControl+Shift+Space");
}

TEST_F(ShortcutTest, LoadTrimsButDoesNotNormalise) {
  write_file(file(), "  ctrl+alt+p \n");
  EXPECT_EQ(load_shortcut(shell), "ctrl+alt+p");
}

TEST_F(ShortcutTest, BindRegistersTheRequestAndBothFallbacks) {
  shell.shortcuts.registered["Ctrl+Alt+X"] = nullptr;  // a previous binding
  ASSERT_TRUE(bind_shortcut(shell, "alt space"));
  EXPECT_EQ(shell.shortcuts.names(),
            (std::set<std::string>{"Alt+Space", "Ctrl+Shift+Space", "Ctrl+Shift+K"}));
  EXPECT_TRUE(shell.diagnostics.empty());
}

TEST_F(ShortcutTest, BindDoesNotRegisterTheDefaultTwice) {
  ASSERT_TRUE(bind_shortcut(shell, "cmd shift space"));
  EXPECT_EQ(shell.shortcuts.names(), (std::set<std::string>{"Ctrl+Shift+Space", "Ctrl+Shift+K"}));
}

TEST_F(ShortcutTest, FailedFallbackIsReportedAndSurvived) {
  shell.shortcuts.taken = {"Ctrl+Shift+Space"};
  ASSERT_TRUE(bind_shortcut(shell, "ctrl+alt+p"));
  EXPECT_EQ(shell.shortcuts.names(), (std::set<std::string>{"Ctrl+Alt+P", "Ctrl+Shift+K"}));
  EXPECT_EQ(shell.diagnostics,
            std::vector<std::string>{"[Pelko] Failed to register fallback shortcut "
                                     "CommandOrControl+Shift+Space: Ctrl+Shift+Space is taken by "
                                     "another application"});
}

TEST_F(ShortcutTest, FailedRequestStopsAndLeavesNothingRegistered) {
  shell.shortcuts.registered["Ctrl+Alt+X"] = nullptr;
  auto unparsable = bind_shortcut(shell, "cmd,");
  ASSERT_FALSE(unparsable);
  EXPECT_NE(unparsable.error().find("CommandOrControl"), std::string::npos) << unparsable.error();
  EXPECT_TRUE(shell.shortcuts.registered.empty());

  shell.shortcuts.taken = {"Alt+Space"};
  auto taken = bind_shortcut(shell, "alt space");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "Alt+Space is taken by another application");
  EXPECT_TRUE(shell.shortcuts.registered.empty());
  EXPECT_TRUE(shell.diagnostics.empty());
}

TEST_F(ShortcutTest, FailedUnregisterStopsTheBind) {
  shell.shortcuts.registered["Ctrl+Alt+X"] = nullptr;
  shell.shortcuts.unregister_all_fails = true;
  auto bound = bind_shortcut(shell, "alt space");
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error(), "the key grab service is gone");
  EXPECT_EQ(shell.shortcuts.names(), (std::set<std::string>{"Ctrl+Alt+X"}));
}

TEST_F(ShortcutTest, OnlyAPressTogglesTheBar) {
  ASSERT_TRUE(bind_shortcut(shell, "alt space"));
  auto& handler = shell.shortcuts.registered.at("Ctrl+Shift+K");
  const Accelerator accelerator{Accelerator::Control | Accelerator::Shift, "K"};

  handler(accelerator, ShortcutState::Released);
  EXPECT_FALSE(shell.main()->visible);
  handler(accelerator, ShortcutState::Pressed);
  EXPECT_TRUE(shell.main()->visible);
  handler(accelerator, ShortcutState::Pressed);
  EXPECT_FALSE(shell.main()->visible);
}

TEST_F(ShortcutTest, StartWithoutFileBindsTheDefaults) {
  bind_shortcut_at_start(shell);
  EXPECT_EQ(shell.shortcuts.names(), (std::set<std::string>{"Ctrl+Shift+Space", "Ctrl+Shift+K"}));
  EXPECT_TRUE(std::filesystem::is_directory(file().parent_path()));
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ShortcutTest, StartBindsAHandEditedFileWithoutRewritingIt) {
  write_file(file(), "ctrl+alt+p");
  bind_shortcut_at_start(shell);
  EXPECT_EQ(shell.shortcuts.names(),
            (std::set<std::string>{"Ctrl+Alt+P", "Ctrl+Shift+Space", "Ctrl+Shift+K"}));
  EXPECT_EQ(read_file(file()), "ctrl+alt+p");
}

TEST_F(ShortcutTest, StartWithTakenDefaultTriesNothingElse) {
  shell.shortcuts.taken = {"Ctrl+Shift+Space"};
  bind_shortcut_at_start(shell);
  EXPECT_TRUE(shell.shortcuts.registered.empty());
  EXPECT_EQ(shell.diagnostics,
            std::vector<std::string>{"[Pelko] Failed to register shortcut "
                                     "CommandOrControl+Shift+Space: Ctrl+Shift+Space is taken by "
                                     "another application"});
}

TEST_F(ShortcutTest, StartFallsBackToTheDefaultWhenTheStoredOneFails) {
  write_file(file(), "ctrl+alt+p");
  shell.shortcuts.taken = {"Ctrl+Alt+P"};
  bind_shortcut_at_start(shell);
  EXPECT_EQ(shell.shortcuts.names(), (std::set<std::string>{"Ctrl+Shift+Space", "Ctrl+Shift+K"}));
  EXPECT_EQ(shell.diagnostics,
            std::vector<std::string>{"[Pelko] Failed to register shortcut ctrl+alt+p: Ctrl+Alt+P "
                                     "is taken by another application"});

  shell.diagnostics.clear();
  shell.shortcuts.taken = {"Ctrl+Alt+P", "Ctrl+Shift+Space"};
  bind_shortcut_at_start(shell);
  EXPECT_EQ(shell.diagnostics,
            (std::vector<std::string>{
                "[Pelko] Failed to register shortcut ctrl+alt+p: Ctrl+Alt+P is taken by another "
                "application",
                "[Pelko] Failed to register fallback shortcut CommandOrControl+Shift+Space: "
                "Ctrl+Shift+Space is taken by another application"}));
}

TEST_F(ShortcutTest, ChangeBindsThenStoresTheNormalisedText) {
  auto stored = change_shortcut(shell, "alt space");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, "Alt+Space");
  EXPECT_EQ(read_file(file()), "Alt+Space");
  EXPECT_EQ(shell.shortcuts.names(),
            (std::set<std::string>{"Alt+Space", "Ctrl+Shift+Space", "Ctrl+Shift+K"}));

  ASSERT_TRUE(change_shortcut(shell, "ctrl k"));
  EXPECT_EQ(read_file(file()), "Ctrl+K");  // replaced, not appended
  EXPECT_EQ(load_shortcut(shell), "Ctrl+K");
}

TEST_F(ShortcutTest, ChangeRejectsAnEmptyShortcutWithoutTouchingAnything) {
  shell.shortcuts.registered["Ctrl+Alt+X"] = nullptr;
  EXPECT_EQ(change_shortcut(shell, " ,  ").error(), "Shortcut cannot be empty");
  EXPECT_EQ(shell.shortcuts.unregister_all_calls, 0);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ShortcutTest, FailedChangeKeepsTheStoredValue) {
  write_file(file(), "Ctrl+Alt+P");
  auto changed = change_shortcut(shell, "cmd,");
  ASSERT_FALSE(changed);
  EXPECT_NE(changed.error().find("Couldn't parse shortcut"), std::string::npos);
  EXPECT_EQ(read_file(file()), "Ctrl+Alt+P");
  EXPECT_TRUE(shell.shortcuts.registered.empty());
}

TEST_F(ShortcutTest, ChangeThatCannotBeStoredKeepsTheNewBinding) {
  shell.paths_.config_error = "no home folder";
  EXPECT_EQ(change_shortcut(shell, "alt space").error(), "no home folder");
  EXPECT_TRUE(shell.shortcuts.registered.contains("Alt+Space"));

  shell.paths_.config_error.reset();
  std::filesystem::create_directories(file());  // a folder where the file belongs
  auto unwritable = change_shortcut(shell, "ctrl k");
  ASSERT_FALSE(unwritable);
  EXPECT_NE(unwritable.error().find("desktop-shortcut.txt"), std::string::npos);
  EXPECT_TRUE(shell.shortcuts.registered.contains("Ctrl+K"));
}

}  // namespace
}  // namespace pelko
