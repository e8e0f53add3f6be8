#pragma once
// What a user may still spend on completions: a daily limit (UTC days) over
// the recorded exchanges and the period account of the billing record.
// A limit of 0 means none.
#include <cstdint>
#include <optional>
#include <string>

#include "conversation/conversation_store.hpp"
#include "store/account_store.hpp"

namespace pelko::chat {

struct CreditLimits {
  std::int64_t daily = 0;
  std::int64_t period = 0;
  std::int64_t period_seconds = 30 * 24 * 3600;
};

struct QuotaRefusal {
  std::string message;
  std::int64_t retry_after_seconds = 0;
};

class CreditsLedger {
 public:
  CreditsLedger(ConversationStore& chats, AccountStore& accounts, CreditLimits limits)
      : chats_(chats), accounts_(accounts), limits_(limits) {}

  // nullopt when the user may spend `cost` now.
  Result<std::optional<QuotaRefusal>> check(std::int64_t user_id, std::int64_t cost,
                                            std::int64_t now_ms);
  // Brings the period account up to date after an exchange was recorded.
  Status charged(std::int64_t user_id, std::int64_t amount, std::int64_t now_ms);

 private:
  ConversationStore& chats_;
  AccountStore& accounts_;
  CreditLimits limits_;
};

}  // namespace pelko::chat
