/*
 * Gives the current time in Unix seconds and its text form.
 */
#pragma once
#include <cstdint>
#include <string>

namespace pelko {

std::int64_t unix_now();
// "2024-05-01T12:00:00Z"
std::string iso_utc(std::int64_t unix_seconds);

}  // namespace pelko
