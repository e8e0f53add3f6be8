/*
 * Builds the launch context on a worker thread with its own stack size, then runs the host with it
 * on the calling thread. Failures at each stage print one line and give the fatal status;
 * otherwise the runner's status is returned.
 */
#include "core/startup.hpp"

#include <pthread.h>

#include <exception>
#include <optional>
#include <string>

namespace pelko {
namespace {

struct BuildJob {
  const ContextBuilder* build = nullptr;
  std::optional<LaunchContext> context;
  std::string error;
};

void* build_on_worker(void* arg) {
  auto* job = static_cast<BuildJob*>(arg);
  try {
    job->context.emplace((*job->build)());
  } catch (const std::exception& e) {
    // Exceptions become text here because one leaving a thread's start routine would end the
    // process.
    job->error = e.what();
  } catch (...) {
    job->error = "unknown error";
  }
  return nullptr;
}

}  // namespace

int run_host(const ContextBuilder& build, const ContextRunner& run, const LinePrinter& print_line) {
  BuildJob job;
  job.build = &build;

  pthread_attr_t attributes;
  bool created = pthread_attr_init(&attributes) == 0;
  pthread_t worker{};
  if (created) {
    created = pthread_attr_setstacksize(&attributes, kContextThreadStackSize) == 0 &&
              pthread_create(&worker, &attributes, &build_on_worker, &job) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!created) {
    print_line("[Pelko] unable to create thread with 8MiB stack");
    return kFatalExitStatus;
  }
  // The worker writes into job on this stack frame, so it must finish before job is read or goes
  // away.
  pthread_join(worker, nullptr);

  if (!job.context) {
    print_line("[Pelko] failed to create the generated context: " + job.error);
    return kFatalExitStatus;
  }

  Result<int> status = run(std::move(*job.context));
  if (!status) {
    print_line("[Pelko] error while running Pelko: " + status.error());
    return kFatalExitStatus;
  }
  return *status;
}

}  // namespace pelko
