/*
 * Feeds shortcut texts to parse_accelerator and checks the modifier bits and key name it gives,
 * the full error text when it refuses, and the text to_string writes back. The target system is an
 * argument, so the macOS reading can be tested on a machine of another kind. Modifiers and keys
 * are compared as exact values, so an extra bit or a different spelling of the key fails too.
 */
#include "core/accelerator.hpp"

#include <gtest/gtest.h>

namespace pelko {
namespace {

constexpr auto S = Accelerator::Shift, C = Accelerator::Control, A = Accelerator::Alt,
               W = Accelerator::Super;

// `modifiers` is the whole expected bit set and `key` the canonical name, not the spelling in
// `text`: "ctrl+return" expects C and "Enter". Bits are combined with |, so a repeated "Shift"
// still gives plain S.
struct ParseCase {
  std::string text;
  std::uint8_t modifiers;
  std::string key;
};

TEST(ParseAccelerator, AcceptsModifiersAndKeys) {
  const ParseCase cases[] = {
      {"CommandOrControl+Shift+Space", C | S, "Space"},
      {"cmdorctrl+shift+k", C | S, "K"},
      {"Ctrl+Alt+P", C | A, "P"},
      {"Control+Option+7", C | A, "7"},
      {"Super+F12", W, "F12"},
      {"Meta+f24", W, "F24"},
      {"Command+Comma", W, "Comma"},
      {"Cmd+.", W, "Period"},
      {"Alt+Space", A, "Space"},
      {"Shift+Shift+A", S, "A"},
      {"Enter", 0, "Enter"},
      {"ctrl+return", C, "Enter"},
      {"Esc", 0, "Escape"},
      {"Alt+Up", A, "ArrowUp"},
      {"Alt+arrowleft", A, "ArrowLeft"},
      {"ctrl+PageDown", C, "PageDown"},
      {"ctrl+[", C, "BracketLeft"},
      {"ctrl+\\", C, "Backslash"},
      {"ctrl + shift + k", C | S, "K"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text, TargetOs::Linux);
    // ASSERT leaves the test before the dereferences below, and its message is evaluated only on
    // failure, so error() is not asked of a successful result.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->key, c.key) << c.text;
  }
}

TEST(ParseAccelerator, CommandOrControlFollowsTheSystem) {
  EXPECT_EQ(parse_accelerator("CommandOrControl+K", TargetOs::Linux)->modifiers, C);
  EXPECT_EQ(parse_accelerator("CommandOrControl+K", TargetOs::MacOs)->modifiers, W);
}

TEST(ParseAccelerator, ExplainsWhatIsWrong) {
  // Whole messages are compared, and they quote tokens as typed. "Ctrl++A" splits into "Ctrl", ""
  // and "A", hence the empty token. F24 is accepted above, while F0 and F25 are unknown tokens.
  const std::pair<std::string, std::string> cases[] = {
      {"CommandOrControl", "Couldn't parse shortcut \"CommandOrControl\": no key, only modifiers"},
      {"", "Couldn't parse shortcut \"\": empty shortcut"},
      {"Ctrl+A+B", "Couldn't parse shortcut \"Ctrl+A+B\": more than one key (\"A\" and \"B\")"},
      {"Ctrl+Hyper+A", "Couldn't parse shortcut \"Ctrl+Hyper+A\": unknown token \"Hyper\""},
      {"Ctrl++A",
       "Couldn't parse shortcut \"Ctrl++A\": empty token (two \"+\" in a row, or one "
       "at either end)"},
      {"F25", "Couldn't parse shortcut \"F25\": unknown token \"F25\""},
      {"F0", "Couldn't parse shortcut \"F0\": unknown token \"F0\""},
      {"Ctrl+É", "Couldn't parse shortcut \"Ctrl+É\": unknown token \"É\""},
  };
  for (const auto& [text, error] : cases) {
    auto parsed = parse_accelerator(text, TargetOs::Linux);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), error);
  }
}

TEST(Accelerator, TextRoundTrips) {
  // These texts are already canonical, with modifiers in the order Super, Ctrl, Alt, Shift.
  // "Alt+Up" would not fit here, since it comes back as "Alt+ArrowUp".
  for (const char* text : {"Ctrl+Shift+Space", "Super+Ctrl+Alt+Shift+F5", "Alt+ArrowUp", "Comma"}) {
    auto parsed = parse_accelerator(text, TargetOs::Linux);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->to_string(), text);
    EXPECT_EQ(parse_accelerator(parsed->to_string(), TargetOs::Linux), parsed);
  }
}

}  // namespace
}  // namespace pelko
