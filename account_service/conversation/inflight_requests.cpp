/*
 * Lets duplicate requests share one answer, pairing each begin that returned true with a later
 * finish.
 */
#include "conversation/inflight_requests.hpp"

namespace pelko::chat {

bool InflightRequests::begin(const std::string& key, http::Responder done) {
  std::lock_guard lock(mutex_);
  auto [it, inserted] = waiting_.try_emplace(key);
  it->second.push_back(std::move(done));
  return inserted;
}

void InflightRequests::finish(const std::string& key, const http::Response& response) {
  std::vector<http::Responder> responders;
  {
    std::lock_guard lock(mutex_);
    const auto it = waiting_.find(key);
    if (it == waiting_.end()) return;
    responders = std::move(it->second);
    waiting_.erase(it);
  }
  // Runs after the lock is released, so a responder may call begin again without deadlock.
  for (auto& done : responders) done(response);
}

}  // namespace pelko::chat
