#pragma once
#include <functional>

namespace pelko {

// Lets worker threads hand results back to the event loop.
class MainThread {
 public:
  virtual ~MainThread() = default;
  virtual void post(std::function<void()> task) = 0;
};

}  // namespace pelko
