// The service's config file, read by the same call the service makes at
// start (from an in-memory file, so the fuzzer writes nothing to disk), then
// the checks that follow it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("pelko-config.json", 0);
  if (fd < 0) __builtin_trap();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    __builtin_trap();
  }
  const auto config = pelko::load_config("/proc/self/fd/" + std::to_string(fd));
  if (!config) return 0;
  (void)pelko::validate(*config);
  if (!config->public_base_url.empty()) (void)pelko::http_origin(config->public_base_url);
  for (const auto& origin : config->google_handoff_return_origins) (void)pelko::http_origin(origin);
  return 0;
}
