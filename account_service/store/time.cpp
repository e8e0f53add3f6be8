/*
 * Reads the system clock as whole Unix seconds and turns such seconds into ISO text in UTC.
 */
#include "store/time.hpp"

#include <chrono>
#include <ctime>

#include "util/utc_time.hpp"

namespace pelko {

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string iso_utc(std::int64_t unix_seconds) {
  // The formatter is handed milliseconds: 2 goes in as 2000.
  return text::utc_date(unix_seconds * 1000, text::kIsoSeconds);
}

}  // namespace pelko
