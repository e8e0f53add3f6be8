/*
 * Decides whether a new password is acceptable and returns the first objection as text for the
 * user. The checks go from encoding to content: valid UTF-8 and no control bytes, then length in
 * code points, then comparisons with a fixed list and the account's address. Later checks lean on
 * earlier ones, so their order matters.
 */
#include "auth/password_policy.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "auth/crypto.hpp"
#include "util/text.hpp"

namespace pelko {

namespace {

// The most common leaked passwords of eight or more characters.
constexpr std::array<std::string_view, 48> kCommon = {
    "password",   "12345678",    "123456789",  "1234567890", "qwertyui",    "qwerty123",
    "password1",  "iloveyou",    "11111111",   "00000000",   "abc12345",    "sunshine",
    "princess",   "football",    "baseball",   "welcome1",   "letmein1",    "passw0rd",
    "trustno1",   "superman",    "qwertyuiop", "1q2w3e4r",   "zaq12wsx",    "asdfghjk",
    "987654321",  "password123", "admin123",   "12341234",   "88888888",    "123123123",
    "qwerty12",   "michael1",    "whatever",   "starwars",   "computer",    "1qaz2wsx",
    "q1w2e3r4",   "123qweasd",   "changeme",   "p@ssw0rd",   "12345678910", "qwerty1234",
    "password12", "asdfghjkl",   "1q2w3e4r5t", "welcome123", "abcd1234",    "iloveyou1",
};

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", stored as C3 A9,
// counts once. The result is the number of code points only for valid UTF-8.
std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

}  // namespace

Status check_password_policy(std::string_view password, std::string_view email) {
  if (!valid_utf8(password)) return fail("The password must be valid UTF-8 text.");
  // Unsigned, because the bytes of multi-byte characters would be negative as signed char and fall
  // below 0x20.
  for (unsigned char c : password) {
    if (c < 0x20 || c == 0x7f) return fail("The password must not contain control characters.");
  }
  const auto length = code_points(password);
  if (length < kMinPasswordChars) {
    return fail("The password must have at least " + std::to_string(kMinPasswordChars) +
                " characters.");
  }
  if (length > kMaxPasswordChars) {
    return fail("The password must have at most " + std::to_string(kMaxPasswordChars) +
                " characters.");
  }
  if (std::ranges::all_of(password, [&](char c) { return c == password.front(); })) {
    return fail("The password must not be one character repeated.");
  }
  // kCommon holds lower-case entries only, so the folded copy is what must be looked up.
  const auto folded = text::lower(password);
  if (std::ranges::find(kCommon, folded) != kCommon.end()) {
    return fail("This password is too common. Choose another one.");
  }
  if (!email.empty()) {
    const auto mail = text::lower(email);
    // Without an '@', find gives npos and local is the whole address.
    const auto local = mail.substr(0, mail.find('@'));
    if (folded == mail || folded == local) {
      return fail("The password must not be your e-mail address.");
    }
  }
  return {};
}

}  // namespace pelko
