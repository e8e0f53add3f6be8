#pragma once
// The start-up seam of the entry point: the launch context is built on a
// worker thread with a large stack, then handed to the shell's run.
#include <functional>
#include <string_view>

#include "core/launch_context.hpp"
#include "pelko/result.hpp"

namespace pelko {

inline constexpr std::size_t kContextThreadStackSize = 8 * 1024 * 1024;  // 8388608 bytes

// Exit status of every fatal start-up or run error.
inline constexpr int kFatalExitStatus = 101;

using ContextBuilder = std::function<LaunchContext()>;
// Runs the shell with the context. The value is the exit status once the
// event loop has ended normally; an error means the run failed (for example
// the setup hook could not build the tray).
using ContextRunner = std::function<Result<int>(LaunchContext)>;
// Writes one line (with its "[Pelko] " prefix) to standard error.
using LinePrinter = std::function<void(std::string_view)>;

// 1. builds the context on a worker thread with an 8 MiB stack and joins it;
//    the thread cannot be created: prints "[Pelko] unable to create thread
//    with 8MiB stack" and returns 101;
// 2. the builder throws: prints "[Pelko] failed to create the generated
//    context: <what>" and returns 101 (run is not called);
// 3. runs; an error prints "[Pelko] error while running Pelko: <error>" and
//    returns 101, otherwise the run's exit status is returned.
int run_host(const ContextBuilder& build, const ContextRunner& run, const LinePrinter& print_line);

}  // namespace pelko
