#pragma once
// Completion requests in flight by user and request id, so that a repeat
// that arrives while the first is still running waits for its answer instead
// of asking the model (and charging) a second time.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "http/message.hpp"

namespace pelko::chat {

class InflightRequests {
 public:
  // True: the caller runs the request and calls `finish`. False: `done`
  // gets the answer of the request already running.
  bool begin(const std::string& key, http::Responder done);
  // Answers every responder waiting on `key`.
  void finish(const std::string& key, const http::Response& response);

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<http::Responder>> waiting_;
};

}  // namespace pelko::chat
