// pelko-account-service: serves the account API, or runs an admin command.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "admin/admin.hpp"
#include "auth/password.hpp"
#include "config/config.hpp"
#include "config/flags.hpp"
#include "app/server.hpp"
#include "store/sqlite_store.hpp"
#include "store/time.hpp"

namespace {

constexpr const char* kUsage =
    "usage: pelko-account-service [serve] [--config FILE] [--listen HOST:PORT] [--data-dir DIR]\n"
    "       pelko-account-service admin <command> [options] [--config FILE]\n"
    "       pelko-account-service --version | --help\n";

int error_exit(const std::string& message, int status) {
  std::cerr << "pelko-account-service: " << message << "\n";
  return status;
}

// Returns the exit status: 2 for a bad command line or configuration, 1 for a failure while
// starting or running, 0 for help, version and a normal stop. Settings are complete and validated
// before anything is created on disk or bound to a port.
int serve(const std::vector<std::string>& args) {
  auto line = pelko::parse_command_line(args, {"help", "version"});
  if (!line) return error_exit(line.error() + "\n" + kUsage, 2);
  if (line->switches.contains("help")) {
    std::cout << kUsage << "\n" << pelko::admin_usage();
    return 0;
  }
  if (line->switches.contains("version")) {
    std::cout << PELKO_ACCOUNT_SERVICE_VERSION << "\n";
    return 0;
  }
  if (!line->words.empty())
    return error_exit("unexpected argument \"" + line->words[0] + "\"\n" + kUsage, 2);
  for (const auto& [name, value] : line->options) {
    (void)value;
    if (name != "config" && name != "listen" && name != "data-dir") {
      return error_exit("unknown option --" + name + "\n" + kUsage, 2);
    }
  }

  std::optional<std::filesystem::path> config_file;
  if (line->has("config")) config_file = line->get("config");
  auto config = pelko::load_config(config_file);
  if (!config) return error_exit(config.error(), 2);
  if (line->has("data-dir")) {
    // The flag moves everything that was not placed explicitly.
    const std::filesystem::path dir = line->get("data-dir");
    // Compared against the old `data_dir`, so these lines must run before it is replaced. With
    // data in /a and the flag set to /b, /a/account.db becomes /b/account.db, while a database at
    // /c/x.db stays where it is.
    if (config->database == config->data_dir / "account.db") config->database = dir / "account.db";
    if (config->uploads_dir == config->data_dir / "uploads") config->uploads_dir = dir / "uploads";
    config->data_dir = dir;
  }
  if (line->has("listen")) {
    if (auto ok = pelko::apply_listen(*config, line->get("listen")); !ok)
      return error_exit(ok.error(), 2);
  }
  // Runs after the flags are applied, so it checks the settings that will be used and not just
  // those from the file.
  if (auto ok = pelko::validate(*config); !ok) return error_exit(ok.error(), 2);

  if (auto ok = pelko::init_crypto(); !ok) return error_exit(ok.error(), 1);
  // Everything the service creates from here on (database, WAL files,
  // uploads, outbox) is for its own user only.
  umask(077);
  const auto note = [](const std::string& line) {
    std::cerr << "pelko-account-service: " << line << std::endl;
  };
  if (auto ok = pelko::prepare_data_dirs(*config, note); !ok) return error_exit(ok.error(), 1);
  auto store = pelko::SqliteStore::open(config->database.string());
  if (!store) return error_exit(store.error(), 1);
  if (auto removed = (*store)->delete_expired_sessions(pelko::unix_now()); !removed) {
    return error_exit(removed.error(), 1);
  }

  // Signals are taken by one waiting thread, never by an asynchronous
  // handler; the mask is inherited by the server's worker threads.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // Must happen before the server and the waiter thread are created. A thread that left these
  // signals unblocked could receive one and end the process by the default action, and
  // `sigtimedwait` needs them blocked to collect them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  pelko::HttpServer server(*config, **store);
  // Binding comes before the startup message, so with port 0 the message shows the port really in
  // use.
  auto port = server.bind();
  if (!port) return error_exit(port.error(), 1);
  if (!pelko::is_loopback_host(config->host) && !config->secure_cookies) {
    std::cerr << "pelko-account-service: warning: serving beyond loopback without "
                 "\"secure_cookies\"; put TLS in front and turn it on\n";
  }
  // An IPv6 host contains colons and needs brackets to keep it apart from the port: "::1" is
  // printed as "[::1]".
  std::cerr << "pelko-account-service " << PELKO_ACCOUNT_SERVICE_VERSION << " listening on http://"
            << (config->host.find(':') != std::string::npos ? "[" + config->host + "]"
                                                            : config->host)
            << ":" << *port << " (database " << config->database.string() << ")" << std::endl;

  // Tells the waiter that serving is over. Declared before the thread, which holds it by
  // reference, and the thread is joined before it goes away.
  std::atomic<bool> finished{false};
  std::thread waiter([&] {
    const timespec tick{0, 200'000'000};
    while (!finished) {
      // Gives up after 200 ms so that the loop looks at `finished` again. Without the timeout, a
      // server that ended by itself would leave the join below waiting for a signal.
      const int sig = sigtimedwait(&stop_signals, nullptr, &tick);
      if (sig != SIGTERM && sig != SIGINT) continue;
      std::cerr << "pelko-account-service: stopping" << std::endl;
      // stop() is a no-op until the listener runs; repeat until it ends.
      while (!finished) {
        server.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  });
  // Blocks until the server ends. The result is looked at only after the waiter is joined and the
  // store closed, so a failed run gets the same cleanup as a normal one.
  auto ran = server.run();
  finished = true;
  // A thread that is still joinable when destroyed terminates the process.
  waiter.join();
  store->reset();  // closes the database (and checkpoints the WAL)
  if (!ran) return error_exit(ran.error(), 1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args.front() == "admin") {
    args.erase(args.begin());
    return pelko::run_admin(args, {std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 1});
  }
  // "serve" is optional and is dropped here, because `serve` rejects any plain word left on its
  // command line.
  if (!args.empty() && args.front() == "serve") args.erase(args.begin());
  return serve(args);
}
