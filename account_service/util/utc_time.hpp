#pragma once
// UTC dates in the forms the service writes (ISO 8601, mail headers, mbox
// separators): one formatter over gmtime_r and strftime.
#include <cstdint>
#include <ctime>
#include <string>

namespace pelko::text {

// `format` is a strftime format; "%f" (not a strftime field) becomes the
// three digits of the milliseconds.
inline std::string utc_date(std::int64_t epoch_ms, std::string format) {
  std::int64_t seconds = epoch_ms / 1000;
  std::int64_t millis = epoch_ms % 1000;
  if (millis < 0) millis += 1000, seconds -= 1;
  if (const auto at = format.find("%f"); at != std::string::npos) {
    char digits[4];
    digits[0] = static_cast<char>('0' + millis / 100);
    digits[1] = static_cast<char>('0' + millis / 10 % 10);
    digits[2] = static_cast<char>('0' + millis % 10);
    digits[3] = '\0';
    format.replace(at, 2, digits);
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[96];
  const auto n = std::strftime(buffer, sizeof buffer, format.c_str(), &tm);
  return std::string(buffer, n);
}

inline constexpr const char* kIsoSeconds = "%Y-%m-%dT%H:%M:%SZ";        // 2024-05-01T12:00:00Z
inline constexpr const char* kIsoMillis = "%Y-%m-%dT%H:%M:%S.%fZ";      // ...T12:00:00.250Z
inline constexpr const char* kRfc5322 = "%a, %d %b %Y %H:%M:%S +0000";  // mail Date header
inline constexpr const char* kMboxFrom = "%a %b %e %H:%M:%S %Y";        // "From " separator line

}  // namespace pelko::text
