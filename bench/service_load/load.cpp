#include "load.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Shared {
  const LoadPlan& plan;
  tcp::endpoint endpoint;
  Clock::time_point deadline;
  std::atomic<std::size_t> issued{0};
  std::atomic<std::size_t> errors{0};
  std::mutex mutex;
  std::vector<double> latencies_ms;

  // Each true result hands out one request. fetch_add returns the old value, so with max_requests
  // 3 the calls that see 0, 1 and 2 go on and the one that sees 3 stops. Failed attempts use up
  // budget too.
  bool more() { return Clock::now() < deadline && issued.fetch_add(1) < plan.max_requests; }
};

asio::awaitable<void> client(Shared& shared) {
  auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  beast::flat_buffer buffer;
  std::vector<double> mine;
  // With as_tuple an operation returns its error code instead of throwing, so a failure is counted
  // and the loop goes on.
  auto token = asio::as_tuple(asio::use_awaitable);
  while (shared.more()) {
    // Taken before the connect, so the latency of a fresh connection includes its setup.
    const auto start = Clock::now();
    if (!socket.is_open()) {
      // Bytes left from a closed connection must not be parsed as the start of the next answer.
      buffer.clear();
      auto [ec] = co_await socket.async_connect(shared.endpoint, token);
      if (ec) {
        ++shared.errors;
        socket = tcp::socket(executor);
        continue;
      }
      socket.set_option(tcp::no_delay(true));
    }
    auto [write_ec, written] =
        co_await asio::async_write(socket, asio::buffer(shared.plan.request), token);
    bhttp::response<bhttp::string_body> answer;
    beast::error_code read_ec = write_ec;
    if (!write_ec) {
      auto [ec, n] = co_await bhttp::async_read(socket, buffer, answer, token);
      read_ec = ec;
    }
    // Integer division keeps the status class: 204 / 100 is 2 and passes, 302 / 100 is 3 and
    // counts as an error.
    if (read_ec || answer.result_int() / 100 != 2) {
      ++shared.errors;
      beast::error_code ignored;
      socket.close(ignored);
      continue;
    }
    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (shared.plan.fresh_connections || !answer.keep_alive()) {
      // An abortive close leaves no TIME_WAIT behind, so thousands of fresh
      // connections do not run the loopback out of ports.
      beast::error_code ignored;
      socket.set_option(asio::socket_base::linger(true, 0), ignored);
      socket.close(ignored);
    }
  }
  std::lock_guard lock(shared.mutex);
  shared.latencies_ms.insert(shared.latencies_ms.end(), mine.begin(), mine.end());
}

double cpu_seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  // Rounds down to a rank: with 200 values and p 0.99, 0.99 * 199 = 197.01 gives index 197.
  // nth_element puts the right value there without a full sort, but reorders the caller's vector.
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(index), values.end());
  return values[index];
}

}  // namespace

LoadResult run_load(const LoadPlan& plan) {
  Shared shared{
      plan,
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(plan.port)),
      {}};
  asio::io_context ioc(plan.threads);
  std::mutex load_cpu_mutex;
  double load_cpu = 0;  // of the generator's own threads
  auto run_counted = [&] {
    // This clock covers the calling thread alone, so each thread has to take both readings itself.
    const double before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    ioc.run();
    const double used = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - before;
    std::lock_guard lock(load_cpu_mutex);
    load_cpu += used;
  };
  const double process_before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto start = Clock::now();
  shared.deadline = start + plan.max_time;
  for (int i = 0; i < plan.clients; ++i) asio::co_spawn(ioc, client(shared), asio::detached);
  std::vector<std::thread> threads;
  for (int i = 1; i < plan.threads; ++i) threads.emplace_back(run_counted);
  // The calling thread is one of the workers, which is why the loop above starts at 1. ioc.run()
  // returns once the last client has finished.
  run_counted();
  for (auto& thread : threads) thread.join();
  LoadResult result;
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.others_cpu_seconds =
      std::max(0.0, cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_before - load_cpu);
  result.requests = shared.latencies_ms.size();
  result.errors = shared.errors;
  result.p50_ms = percentile(shared.latencies_ms, 0.50);
  result.p99_ms = percentile(shared.latencies_ms, 0.99);
  return result;
}

}  // namespace bench
