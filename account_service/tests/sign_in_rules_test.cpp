// Limits on failed attempts, the password policy and the code format.
#include <gtest/gtest.h>

#include <set>

#include "auth/password_policy.hpp"
#include "auth/rate_limiter.hpp"
#include "auth/second_factor.hpp"

namespace pelko {
namespace {

// fn() hands out a lambda that holds a pointer to this object, so a FakeClock has to outlive the
// limiter using it and must stay where it is. Adding to `now` moves the time the limiter sees,
// with no sleeping.
struct FakeClock {
  std::int64_t now = 1'000'000;
  FailureLimiter::Clock fn() {
    return [this] { return now; };
  }
};

TEST(FailureLimiter, BlocksAfterTheLimitUntilTheOldestFailureLeavesTheWindow) {
  FakeClock clock;
  // Three failures within 600 block a key. They are recorded at +0, +100 and +100, so the first
  // one leaves the window 100 before the other two.
  FailureLimiter limiter({3, 600}, clock.fn());
  limiter.record_failure("a");
  clock.now += 100;
  limiter.record_failure("a");
  limiter.record_failure("a");
  EXPECT_EQ(limiter.retry_after("a"), 500);  // the first failure leaves at +600
  EXPECT_EQ(limiter.retry_after("b"), 0);
  clock.now += 499;
  // 100 + 499 puts the clock at +599, one short of the first failure's end. At exactly +600 the
  // wait is already 0, so a failure aged the full window no longer counts.
  EXPECT_EQ(limiter.retry_after("a"), 1);
  clock.now += 1;
  EXPECT_EQ(limiter.retry_after("a"), 0);
  // One more failure fills the window again, until the next oldest leaves.
  limiter.record_failure("a");
  // At +600 the window holds the failures from +100, +100 and +600. The next to leave goes at
  // +700, which gives a wait of 100.
  EXPECT_EQ(limiter.retry_after("a"), 100);
  limiter.reset("a");
  EXPECT_EQ(limiter.retry_after("a"), 0);
}

TEST(FailureLimiter, StaysBoundedWithManyKeys) {
  FakeClock clock;
  // The bound of 10 is far below the 1000 keys recorded next. However old entries are dropped, a
  // key used after the flood must still be counted: its two failures reach the limit of 2.
  FailureLimiter limiter({2, 60}, clock.fn(), 10);
  for (int i = 0; i < 1000; ++i) limiter.record_failure("k" + std::to_string(i));
  limiter.record_failure("last");
  limiter.record_failure("last");
  EXPECT_GT(limiter.retry_after("last"), 0);
}

TEST(SignInLimits, CountsPerAccountAndPerAddress) {
  FakeClock clock;
  // The first pair limits an account to 3 failures, the second an address to 5. The counts below
  // depend on the account limit being the smaller one.
  SignInLimits limits({3, 900}, {5, 900}, clock.fn());
  for (int i = 0; i < 3; ++i) limits.record_failure("ada@example.org", "10.0.0.1");
  // The account is locked from any address; another account is not.
  EXPECT_GT(limits.retry_after("ada@example.org", "10.0.0.2"), 0);
  EXPECT_EQ(limits.retry_after("bob@example.org", "10.0.0.1"), 0);
  // Guessing across accounts from one address hits the address limit.
  limits.record_failure("bob@example.org", "10.0.0.1");
  limits.record_failure("eve@example.org", "10.0.0.1");
  // Carl has no failures of his own. The wait comes from the address alone, which is now at 3 + 1
  // + 1 = 5.
  EXPECT_GT(limits.retry_after("carl@example.org", "10.0.0.1"), 0);
  EXPECT_EQ(limits.retry_after("carl@example.org", "10.0.0.3"), 0);
  // A success clears the account, not the address.
  limits.record_success("ada@example.org");
  EXPECT_EQ(limits.retry_after("ada@example.org", "10.0.0.2"), 0);
  EXPECT_GT(limits.retry_after("ada@example.org", "10.0.0.1"), 0);
}

TEST(PasswordPolicy, AcceptsSoundPasswordsAndRefusesWeakOnes) {
  for (const char* good : {"correct horse battery", "Tr0ub4dor&3x", "пароль-надёжный"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(check_password_policy(good, "ada@example.org"));
  }
  struct Case {
    const char* label;
    std::string password;
  };
  // Each entry is meant to fail for the reason in its label. The seven four-byte letters take 28
  // bytes, so length has to be counted in characters, and the final "b" keeps the 258-character
  // entry from being one repeated character.
  const std::vector<Case> bad = {
      {"too short", "abc1234"},
      {"seven letters of four bytes each", "𝔞𝔟𝔠𝔡𝔢𝔣𝔤"},
      {"too long", std::string(257, 'a') + "b"},
      {"repeated character", "aaaaaaaaaaaa"},
      {"common", "password1"},
      {"common, other case", "PassWord123"},
      {"the e-mail address", "Ada@Example.org"},
      {"the e-mail's local part", "adalovelace"},
      {"control character", "pass\tword99"},
      {"invalid UTF-8", "password\xff\xfe"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.label);
    const std::string email = std::string(c.label) == "the e-mail's local part"
                                  ? "adalovelace@example.org"
                                  : "ada@example.org";
    auto result = check_password_policy(c.password, email);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
  }
}

TEST(SecondFactorCode, IsSixDigitsBoundToItsUser) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const auto issued = issue_second_factor_code(7);
    EXPECT_TRUE(well_formed_second_factor_code(issued.code)) << issued.code;
    // The digest can be computed again from the user id and the code, which is what lets a typed
    // code be compared with a stored digest. The same code under user 8 must give another digest.
    EXPECT_EQ(issued.digest, second_factor_digest(7, issued.code));
    EXPECT_NE(issued.digest, second_factor_digest(8, issued.code));
    EXPECT_EQ(issued.digest.find(issued.code), std::string::npos);
    seen.insert(issued.code);
  }
  // Random codes may repeat, so the test asks for more than 40 different ones in 50 draws and not
  // for all 50.
  EXPECT_GT(seen.size(), 40u);
  // The last entry is six full-width digits of three bytes each in UTF-8. They look like a code
  // but are not ASCII digits.
  for (const char* bad : {"", "12345", "1234567", "12345a", " 12345", "１２３４５６"}) {
    EXPECT_FALSE(well_formed_second_factor_code(bad)) << bad;
  }
}

}  // namespace
}  // namespace pelko
