// Load on the account service against a minimal server on the same engine
// that answers the same bytes: requests per second and p99 latency for
// /api/health and a signed-in read (GET /api/auth with a session cookie),
// over kept-alive and fresh connections, at 1, 16, 64 and 256 clients.
// Each point is the median of several short rounds that alternate the two
// servers, so that load from elsewhere on the machine does not decide it.
//
//   build/<dir>/bench/pelko_service_load [--quick] [--only health|signed-in]
//                                        [--connection keep-alive|fresh]
//
// The service runs in-process with a throw-away database; nothing listens
// beyond 127.0.0.1 and every port is picked by the system.
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "auth/password.hpp"
#include "auth/sessions.hpp"
#include "app/server.hpp"
#include "load.hpp"
#include "minimal_server.hpp"
#include "store/sqlite_store.hpp"

namespace {

namespace fs = std::filesystem;

constexpr double kTargetRatio = 0.8;
constexpr double kTargetP99At256Ms = 100.0;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "pelko_service_load: %s\n", message.c_str());
  std::exit(1);
}

// The service's complete answer to `request`, read on a fresh connection.
std::string capture(int port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("cannot connect");
  (void)!write(fd, request.data(), request.size());
  std::string answer;
  char buf[4096];
  while (true) {
    const auto head_end = answer.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      const auto at = answer.find("Content-Length: ");
      const auto length = at == std::string::npos ? 0 : std::stoul(answer.substr(at + 16));
      if (answer.size() >= head_end + 4 + length) break;
    }
    const auto n = read(fd, buf, sizeof buf);
    if (n <= 0) die("the service closed while answering");
    answer.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return answer;
}

// Keeps the calling thread, and the threads it starts from now on, on
// `count` cores from `first`.
bool pin_this_thread(int first, int count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = first; cpu < first + count; ++cpu) CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  const auto mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Case {
  const char* name;
  std::string path;
  std::string request;
};

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::string only;        // one request kind, for profiling
  std::string connection;  // one connection kind, likewise
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      quick = true;
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--connection" && i + 1 < argc) {
      connection = argv[++i];
    } else {
      die("unknown argument " + arg);
    }
  }
  // 256 clients against two servers need a few more descriptors than the default.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4096) {
    files.rlim_cur = std::min<rlim_t>(4096, files.rlim_max);
    setrlimit(RLIMIT_NOFILE, &files);
  }

  char dir_template[] = "/tmp/pelko-service-load-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) die("mkdtemp failed");
  const fs::path dir = dir_template;
  if (!pelko::init_crypto()) die("libsodium failed to start");

  pelko::Config config;
  config.host = "127.0.0.1";
  config.port = 0;
  config.data_dir = dir;
  config.database = dir / "account.db";
  config.uploads_dir = dir / "uploads";
  if (auto ok = pelko::prepare_data_dirs(config); !ok) die(ok.error());
  auto store = pelko::SqliteStore::open(config.database.string());
  if (!store) die(store.error());
  auto user = (*store)->create_user("load@example.org", "Load Test", "unused-hash");
  if (!user) die(user.error());
  pelko::SessionManager sessions(**store, std::chrono::hours(1));
  auto session = sessions.create(user->id);
  if (!session) die(session.error());

  // The load generator runs in this process on a core of its own; both
  // servers get the same number of I/O threads on the cores that remain,
  // and are held there. Otherwise the scheduler, moving three busy threads
  // over two cores, decides the rates more than the servers do.
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  const int io_threads = std::clamp(cores - 1, 1, 4);
  const bool pinned = cores > 1 && pin_this_thread(1, cores - 1);  // inherited by the servers
  config.io_threads = io_threads;
  pelko::HttpServer service(config, **store, [](const std::string&) {});
  auto port = service.bind();
  if (!port) die(port.error());
  std::thread serving([&] { (void)service.run(); });
  while (!service.running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  const std::vector<Case> cases = {
      {"health", "/api/health", "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
      {"signed-in read", "/api/auth",
       "GET /api/auth HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " +
           std::string(pelko::kSessionCookie) + "=" + session->token + "\r\n\r\n"},
  };
  std::map<std::string, std::string> answers;
  for (const auto& c : cases) {
    const auto answer = capture(*port, c.request);
    if (!answer.starts_with("HTTP/1.1 200")) die("the service answered " + answer.substr(0, 40));
    answers[c.path] = answer;
  }
  bench::MinimalServer baseline(answers, io_threads);
  if (pinned) pin_this_thread(0, 1);  // the load generator's core

  // One run per server is at the mercy of whatever else the machine does in
  // that second. Each point is measured in short rounds that alternate the
  // service and the baseline (and which of them goes first), so a burst of
  // outside load lands on both; the ratio is the median of the per-round
  // ratios, the rates and p99 the medians of their rounds. The CPU columns
  // give each server's processor time per answer (the process's time minus
  // the load generator's): on a machine shared with other work the rate
  // ratio swings with the scheduler, the CPU ratio much less.
  const int rounds = quick ? 3 : 7;
  std::printf(
      "account service vs a minimal server on the same engine (%d I/O threads%s), loopback;\n"
      "median of %d alternating rounds per point\n",
      io_threads, pinned ? ", load generator on a core of its own" : "", rounds);
  std::printf("%-15s %-10s %7s | %10s %8s | %10s %8s | %6s %11s | %6s %6s %5s | %6s\n", "request",
              "connection", "clients", "service/s", "p99 ms", "minimal/s", "p99 ms", "ratio",
              "min-max", "us/req", "min us", "cpu", "errors (ours/min)");
  bool met = true;
  std::size_t total_errors = 0;
  for (const auto& c : cases) {
    if (!only.empty() && !std::string(c.name).starts_with(only)) continue;
    for (const bool fresh : {false, true}) {
      if (!connection.empty() && connection != (fresh ? "fresh" : "keep-alive")) continue;
      for (const int clients : {1, 16, 64, 256}) {
        bench::LoadPlan plan;
        plan.request = c.request;
        plan.clients = clients;
        plan.fresh_connections = fresh;
        plan.max_requests = quick ? 2000 : 30000;
        plan.max_time = std::chrono::milliseconds(quick ? 250 : 400);
        auto run_on = [&plan](int on) {
          auto copy = plan;
          copy.port = on;
          return bench::run_load(copy);
        };
        // Warm both: reading connections, allocator pools, the kernel's
        // socket caches.
        (void)run_on(*port);
        (void)run_on(baseline.port());
        std::vector<double> ours_rate, theirs_rate, ours_p99, theirs_p99, ratios;
        std::vector<double> ours_cpu, theirs_cpu, cpu_ratios;
        std::size_t errors = 0;
        std::size_t our_errors = 0;
        for (int round = 0; round < rounds; ++round) {
          bench::LoadResult ours, theirs;
          if (round % 2 == 0) {
            ours = run_on(*port);
            theirs = run_on(baseline.port());
          } else {
            theirs = run_on(baseline.port());
            ours = run_on(*port);
          }
          errors += ours.errors + theirs.errors;
          our_errors += ours.errors;
          ours_rate.push_back(ours.per_second());
          theirs_rate.push_back(theirs.per_second());
          ours_p99.push_back(ours.p99_ms);
          theirs_p99.push_back(theirs.p99_ms);
          ratios.push_back(theirs.per_second() > 0 ? ours.per_second() / theirs.per_second() : 0);
          ours_cpu.push_back(ours.others_cpu_us_per_request());
          theirs_cpu.push_back(theirs.others_cpu_us_per_request());
          cpu_ratios.push_back(ours_cpu.back() > 0 ? theirs_cpu.back() / ours_cpu.back() : 0);
        }
        const auto [low, high] = std::ranges::minmax(ratios);
        const double ratio = median(ratios);
        const double p99 = median(ours_p99);
        total_errors += errors;
        std::printf(
            "%-15s %-10s %7d | %10.0f %8.2f | %10.0f %8.2f | %6.2f %5.2f-%-5.2f | %6.1f %6.1f "
            "%5.2f | %zu/%zu\n",
            c.name, fresh ? "fresh" : "keep-alive", clients, median(ours_rate), p99,
            median(theirs_rate), median(theirs_p99), ratio, low, high, median(ours_cpu),
            median(theirs_cpu), median(cpu_ratios), our_errors, errors - our_errors);
        std::fflush(stdout);
        if (ratio < kTargetRatio || errors > 0) met = false;
        if (clients == 256 && p99 >= kTargetP99At256Ms) met = false;
      }
    }
  }
  std::printf("targets: ratio >= %.1f, p99 at 256 clients < %.0f ms, no errors: %s (%zu errors)\n",
              kTargetRatio, kTargetP99At256Ms, met ? "met" : "NOT met", total_errors);

  service.stop();
  serving.join();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
