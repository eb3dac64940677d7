#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Times written as the library's files and names write them.
namespace quillory {

std::int64_t unix_milliseconds(std::chrono::system_clock::time_point time);

// The time in UTC to the millisecond, as the page writes it: "2026-01-02T03:04:05.678Z".
std::string iso_time(std::chrono::system_clock::time_point time);

// The time on the local clock in strftime's format, followed by its milliseconds as three
// digits when with_milliseconds is given (the separator before them).
std::string local_time_text(std::chrono::system_clock::time_point time, const char* format,
                            const char* with_milliseconds = nullptr);

}  // namespace quillory
