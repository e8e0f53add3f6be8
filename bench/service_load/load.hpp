#pragma once
// A closed-loop load generator: `clients` connections each send one request,
// wait for the whole answer and send the next, until the request budget or
// the time budget runs out.
#include <chrono>
#include <cstddef>
#include <string>

namespace bench {

struct LoadPlan {
  int port = 0;
  std::string request;  // complete request bytes
  int clients = 1;
  bool fresh_connections = false;  // a new connection for every request
  std::size_t max_requests = 20000;
  std::chrono::milliseconds max_time{1500};
  int threads = 1;
};

struct LoadResult {
  std::size_t requests = 0;  // answered with 2xx
  std::size_t errors = 0;    // failed connects, reads, or other statuses
  double seconds = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  // CPU time the process spent outside the load generator's own threads:
  // with one server under load at a time, that server's cost. Unlike the
  // rate it hardly moves when other programs compete for the cores.
  double others_cpu_seconds = 0;
  double per_second() const { return seconds > 0 ? static_cast<double>(requests) / seconds : 0; }
  double others_cpu_us_per_request() const {
    return requests > 0 ? others_cpu_seconds * 1e6 / static_cast<double>(requests) : 0;
  }
};

LoadResult run_load(const LoadPlan& plan);

}  // namespace bench
