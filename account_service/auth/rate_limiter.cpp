/*
 * Counts failures per key in a sliding time window and tells how long a key must wait. Each key
 * maps to a queue of failure times, which record_failure appends to and prune trims from the
 * front; retry_after reads the wait off that queue. SignInLimits joins two such limiters, one by
 * account and one by address.
 */
#include "auth/rate_limiter.hpp"

#include <algorithm>

namespace pelko {

FailureLimiter::FailureLimiter(FailurePolicy policy, Clock clock, std::size_t max_keys)
    : policy_(policy), clock_(std::move(clock)), max_keys_(max_keys) {}

// Stops at the first time still inside the window, so the times must be in order. With a
// 900-second window, a failure at 1000 still counts at 1899 and is gone at 1900. The caller must
// hold mutex_.
void FailureLimiter::prune(std::deque<std::int64_t>& times, std::int64_t now) const {
  while (!times.empty() && times.front() + policy_.window_seconds <= now) times.pop_front();
}

void FailureLimiter::evict_idle(std::int64_t now) {
  for (auto it = failures_.begin(); it != failures_.end();) {
    prune(it->second, now);
    // erase returns the next iterator; incrementing an erased one would be invalid.
    it = it->second.empty() ? failures_.erase(it) : std::next(it);
  }
}

std::int64_t FailureLimiter::retry_after(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = failures_.find(key);
  if (it == failures_.end()) return 0;
  const auto now = clock_();
  prune(it->second, now);
  if (static_cast<int>(it->second.size()) < policy_.max_failures) return 0;
  // The attempt that would bring the count below the limit: when the
  // oldest failure that still counts leaves the window.
  const auto index = it->second.size() - static_cast<std::size_t>(policy_.max_failures);
  // With a limit of 5 and 5 failures recorded, index is 0. If that failure was at 1000, the window
  // is 900 and now is 1300, the wait is 600.
  return std::max<std::int64_t>(1, it->second[index] + policy_.window_seconds - now);
}

void FailureLimiter::record_failure(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  // A known key needs no new slot, so it never triggers eviction.
  if (failures_.size() >= max_keys_ && !failures_.contains(key)) {
    evict_idle(now);
    // Still full: drop an arbitrary key rather than grow without bound.
    if (failures_.size() >= max_keys_) failures_.erase(failures_.begin());
  }
  auto& times = failures_[key];
  prune(times, now);
  times.push_back(now);
  // Only the last max_failures entries can ever matter.
  while (static_cast<int>(times.size()) > policy_.max_failures) times.pop_front();
}

void FailureLimiter::reset(const std::string& key) {
  std::lock_guard lock(mutex_);
  failures_.erase(key);
}

SignInLimits::SignInLimits(FailurePolicy per_account, FailurePolicy per_address,
                           FailureLimiter::Clock clock)
    : accounts_(per_account, clock), addresses_(per_address, clock) {}

std::int64_t SignInLimits::retry_after(const std::string& account, const std::string& address) {
  const auto by_address = addresses_.retry_after(address);
  const auto by_account = account.empty() ? 0 : accounts_.retry_after(account);
  return std::max(by_address, by_account);
}

void SignInLimits::record_failure(const std::string& account, const std::string& address) {
  if (!account.empty()) accounts_.record_failure(account);
  addresses_.record_failure(address);
}

void SignInLimits::record_success(const std::string& account) {
  if (!account.empty()) accounts_.reset(account);
}

}  // namespace pelko
