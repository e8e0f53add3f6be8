#pragma once
// Failed sign-in attempts counted per key (an account or an address) in a
// sliding window; a key with too many recent failures waits until the oldest
// one leaves the window. Kept in memory: a restart forgets the counts, which
// costs an attacker a restart per window, not a bypass.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pelko {

struct FailurePolicy {
  int max_failures = 5;
  std::int64_t window_seconds = 900;
};

class FailureLimiter {
 public:
  using Clock = std::function<std::int64_t()>;  // Unix seconds
  FailureLimiter(FailurePolicy policy, Clock clock, std::size_t max_keys = 100'000);

  // Seconds until `key` may try again; 0 when it may now.
  std::int64_t retry_after(const std::string& key);
  void record_failure(const std::string& key);
  void reset(const std::string& key);

 private:
  void prune(std::deque<std::int64_t>& times, std::int64_t now) const;
  void evict_idle(std::int64_t now);

  FailurePolicy policy_;
  Clock clock_;
  std::size_t max_keys_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<std::int64_t>> failures_;
};

// The pair every sign-in route checks: the account named in the attempt and
// the address it came from.
class SignInLimits {
 public:
  SignInLimits(FailurePolicy per_account, FailurePolicy per_address, FailureLimiter::Clock clock);

  // Seconds to wait, 0 when the attempt may go ahead. An empty account skips
  // the account check (sign-ins that name no account yet).
  std::int64_t retry_after(const std::string& account, const std::string& address);
  void record_failure(const std::string& account, const std::string& address);
  // A success clears the account's count; the address keeps its count, so
  // one good account cannot launder guesses against others.
  void record_success(const std::string& account);

 private:
  FailureLimiter accounts_;
  FailureLimiter addresses_;
};

}  // namespace pelko
