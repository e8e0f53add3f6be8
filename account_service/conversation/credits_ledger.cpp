/*
 * Decides whether a reply still fits the user's daily and period limits, and books its cost. check
 * adds no charge itself; usage grows through charged. A limit of 0 or less switches its check off.
 */
#include "conversation/credits_ledger.hpp"

#include <algorithm>

namespace pelko::chat {

namespace {
constexpr std::int64_t kDayMs = 24 * 3600 * 1000;
}

Result<std::optional<QuotaRefusal>> CreditsLedger::check(std::int64_t user_id, std::int64_t cost,
                                                         std::int64_t now_ms) {
  if (limits_.daily > 0) {
    // Rounds down to midnight UTC, so the daily limit starts anew then.
    const auto day_start = now_ms - now_ms % kDayMs;
    auto used = chats_.credits_since(user_id, day_start);
    if (!used) return fail(used.error());
    // Reaching the limit exactly is allowed: 90 used plus 10 passes a limit of 100.
    if (*used + cost > limits_.daily) {
      // The wait is rounded up to whole seconds and is at least 1: 1500 ms left gives 2, so a
      // retry does not come before the new day.
      return std::optional<QuotaRefusal>{
          QuotaRefusal{"The reply limit for today has been reached. Try again later.",
                       std::max<std::int64_t>(1, (day_start + kDayMs - now_ms + 999) / 1000)}};
    }
  }
  if (limits_.period > 0) {
    // The period account works in seconds, unlike the daily sum.
    const auto now = now_ms / 1000;
    auto account = accounts_.credit_account(user_id, now, limits_.period, limits_.period_seconds);
    if (!account) return fail(account.error());
    if (account->used + cost > account->limit) {
      return std::optional<QuotaRefusal>{
          QuotaRefusal{"The reply limit for this period has been reached. Try again later.",
                       std::max<std::int64_t>(1, account->period_end - now)}};
    }
  }
  return std::optional<QuotaRefusal>{};
}

Status CreditsLedger::charged(std::int64_t user_id, std::int64_t amount, std::int64_t now_ms) {
  if (amount <= 0) return {};
  // The period account exists once it was read; reading it first also rolls
  // an ended period over before the charge lands.
  if (limits_.period > 0) {
    auto account =
        accounts_.credit_account(user_id, now_ms / 1000, limits_.period, limits_.period_seconds);
    if (!account) return fail(account.error());
  }
  return accounts_.charge_credits(user_id, amount);
}

}  // namespace pelko::chat
