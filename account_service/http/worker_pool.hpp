#pragma once
// A fixed set of threads for the handlers' blocking work, so that hashing or
// a slow database never holds up the threads that move bytes.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pelko::http {

class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queued work runs in order of arrival. The queue is bounded by the engine:
  // one request in flight per connection.
  void post(std::function<void()> job);
  // Runs what is queued, then joins the threads. Later posts are dropped.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace pelko::http
