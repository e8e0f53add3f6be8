// The completion route with the offline responder under 16 concurrent
// clients on loopback, against a bare cpp-httplib route on the same machine
// that answers a completion of the same size: requests per second, p99 and
// their ratio. Every service request has its own request id and is recorded
// into a bound conversation, as the client's would be.
//
//   build/<dir>/bench/pelko_chat_completion_load [--quick]
//
// The service runs in-process with a throw-away database on 127.0.0.1
// ports 19010-19014; the baseline on 19015-19019.
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "../service_load/load.hpp"
#include "auth/new_account.hpp"
#include "auth/password.hpp"
#include "auth/sessions.hpp"
#include "conversation/sqlite_conversation_store.hpp"
#include "http/cookies.hpp"
#include "app/server.hpp"
#include "providers/offline_responder.hpp"
#include "store/sqlite_store.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr double kTargetRatio = 0.3;
constexpr int kClients = 16;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "pelko_chat_completion_load: %s\n", message.c_str());
  std::exit(1);
}

// One generator connection repeats the same bytes; a fresh request id per
// request comes from the service when the header is absent.
std::string completion_request(std::int64_t project, std::int64_t agent, const std::string& token) {
  const std::string body = json{
      {"model", "tarnix-chat"},
      {"messages",
       json::array({{{"role", "user"}, {"content", "How do I reverse a list in Python?"}}})},
      {"stream", false},
      {"user", "thread:bench"}}.dump();
  return "POST /api/pelko-api/chat/completions?organizationId=" + std::to_string(project) +
         "&agentId=" + std::to_string(agent) +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + std::string(pelko::kSessionCookie) + "=" +
         token +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  char dir_template[] = "/tmp/pelko-chat-load-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) die("mkdtemp failed");
  const fs::path dir = dir_template;
  if (!pelko::init_crypto()) die("libsodium failed to start");

  pelko::Config config;
  config.host = "127.0.0.1";
  config.data_dir = dir;
  config.database = dir / "account.db";
  config.uploads_dir = dir / "uploads";
  config.monthly_credits = 0;  // no limit: the run spends thousands of credits
  if (auto ok = pelko::prepare_data_dirs(config); !ok) die(ok.error());
  auto store = pelko::SqliteStore::open(config.database.string());
  if (!store) die(store.error());
  auto account =
      pelko::create_account(**store, "load@example.org", "Load", "unused-hash", "offline");
  if (!account || !account->project_error.empty()) die("cannot create the test account");
  const auto projects = (*store)->projects_of_user(account->user.id);
  if (!projects || projects->empty()) die("no starter project");
  const auto project = projects->front().id;
  const auto agents = (*store)->agents_of_project(project);
  if (!agents || agents->empty()) die("no starter agents");
  const auto agent = agents->front().id;
  pelko::SessionManager sessions(**store, std::chrono::hours(1));
  auto session = sessions.create(account->user.id);
  if (!session) die(session.error());
  {
    // The thread the requests name, bound as the client binds it.
    auto chats = pelko::chat::SqliteConversationStore::open(config.database.string());
    if (!chats) die(chats.error());
    auto contact = (*chats)->upsert_contact(
        {0, account->user.id, "admin_id:1:thread:bench", "", "Load", {}, project});
    if (!contact) die(contact.error());
    if (auto c = (*chats)->open_conversation(account->user.id, contact->id, "Coder", project, 0);
        !c)
      die(c.error());
  }

  std::mutex log_mutex;
  std::set<std::string> failures;
  std::unique_ptr<pelko::HttpServer> service;
  int port = 0;
  for (int candidate = 19010; candidate <= 19014 && port == 0; ++candidate) {
    config.port = candidate;
    service = std::make_unique<pelko::HttpServer>(config, **store, [&](const std::string& line) {
      // Failures are shown once each; answered requests are not.
      if (line.find(" 200 ") != std::string::npos) return;
      std::lock_guard lock(log_mutex);
      // Without the time stamp and the duration, so each kind shows once.
      const auto first = line.find(' ');
      const auto last = line.rfind(' ');
      const auto kind = last > first ? line.substr(first, last - first) : line;
      if (failures.insert(kind).second) std::fprintf(stderr, "service: %s\n", line.c_str());
    });
    if (auto bound = service->bind()) port = *bound;
  }
  if (port == 0) die("no free port in 19010-19014");
  std::thread serving([&] { (void)service->run(); });
  while (!service->running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  const auto request = completion_request(project, agent, session->token);
  // The baseline answers a body of the same shape and size as the service's.
  const std::string answer_text = std::string(
      pelko::providers::offline_answer("How do I reverse a list in Python?", agents->front().name));
  const std::string baseline_body = json{
      {"object", "chat.completion"},
      {"choices", json::array({{{"index", 0},
                                {"message", {{"role", "assistant"}, {"content", answer_text}}}}})},
      {"creditsCharged", 1}}.dump();
  httplib::Server baseline;
  baseline.new_task_queue = [] { return new httplib::ThreadPool(kClients); };
  baseline.Post("/api/pelko-api/chat/completions",
                [&](const httplib::Request&, httplib::Response& res) {
                  res.set_content(baseline_body, "application/json");
                });
  int baseline_port = 0;
  for (int candidate = 19015; candidate <= 19019 && baseline_port == 0; ++candidate) {
    if (baseline.bind_to_port("127.0.0.1", candidate)) baseline_port = candidate;
  }
  if (baseline_port == 0) die("no free port in 19015-19019");
  std::thread baseline_thread([&] { baseline.listen_after_bind(); });
  while (!baseline.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  bench::LoadPlan plan;
  plan.request = request;
  plan.clients = kClients;
  plan.max_requests = quick ? 1000 : 5000;
  plan.max_time = std::chrono::milliseconds(quick ? 1500 : 4000);
  // Warm both, then measure the service and the baseline in turn.
  plan.port = port;
  const auto warm = plan.max_requests;
  plan.max_requests = warm / 10;
  (void)bench::run_load(plan);
  plan.port = baseline_port;
  (void)bench::run_load(plan);
  plan.max_requests = warm;
  plan.port = port;
  const auto ours = bench::run_load(plan);
  plan.port = baseline_port;
  const auto theirs = bench::run_load(plan);

  const double ratio = theirs.per_second() > 0 ? ours.per_second() / theirs.per_second() : 0;
  std::printf(
      "completion route (offline responder, recorded) vs bare cpp-httplib route, %d clients, "
      "loopback\n",
      kClients);
  std::printf("%-10s %10s %8s %8s %8s\n", "server", "req/s", "p50 ms", "p99 ms", "errors");
  std::printf("%-10s %10.0f %8.2f %8.2f %8zu\n", "service", ours.per_second(), ours.p50_ms,
              ours.p99_ms, ours.errors);
  std::printf("%-10s %10.0f %8.2f %8.2f %8zu\n", "baseline", theirs.per_second(), theirs.p50_ms,
              theirs.p99_ms, theirs.errors);
  const bool met = ratio >= kTargetRatio && ours.errors == 0 && theirs.errors == 0;
  std::printf("ratio %.2f (target >= %.1f, no errors): %s\n", ratio, kTargetRatio,
              met ? "met" : "NOT met");

  baseline.stop();
  baseline_thread.join();
  service->stop();
  serving.join();
  service.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
