#pragma once

#include <string_view>

namespace quillory {

// Whether a and b are the same but for the case of ASCII letters: names of keys, functions and
// the like, which their owners compare so.
bool same_name(std::string_view a, std::string_view b);

// Whether text has a digit wherever pattern has 'd' and pattern's own character elsewhere
// ("dddd-dd-dd" for a date).
bool matches_digits(std::string_view text, std::string_view pattern);

}  // namespace quillory
