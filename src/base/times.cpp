#include "base/times.h"

#include <ctime>

namespace quillory {

namespace {

std::string formatted(const std::tm& fields, const char* format) {
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, format, &fields));
}

// "042" for 1,781,000,000,042 ms.
std::string millisecond_digits(std::int64_t milliseconds) {
  constexpr std::int64_t kPerSecond = 1000;
  return std::to_string(kPerSecond + milliseconds % kPerSecond).substr(1);
}

}  // namespace

std::int64_t unix_milliseconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::string iso_time(std::chrono::system_clock::time_point time) {
  const std::int64_t ms = unix_milliseconds(time);
  const auto seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return formatted(utc, "%Y-%m-%dT%H:%M:%S") + "." + millisecond_digits(ms) + "Z";
}

std::string local_time_text(std::chrono::system_clock::time_point time, const char* format,
                            const char* with_milliseconds) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  std::string text = formatted(local, format);
  if (with_milliseconds != nullptr) {
    text += with_milliseconds + millisecond_digits(unix_milliseconds(time));
  }
  return text;
}

}  // namespace quillory
