#pragma once
// The baseline: the smallest server on the same engine (Beast on Asio, the
// same number of I/O threads) that answers the same bytes as the service,
// with no routing, limits, worker hop or database behind it.
#include <map>
#include <memory>
#include <string>

namespace bench {

class MinimalServer {
 public:
  // `answers`: request path -> the complete answer bytes to send.
  MinimalServer(std::map<std::string, std::string> answers, int io_threads);
  ~MinimalServer();
  int port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bench
