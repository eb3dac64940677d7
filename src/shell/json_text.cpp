#include "shell/json_text.h"

#include <array>
#include <charconv>

#include "shell/json.h"
#include "shell/utf8.h"

namespace quillory {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default: {
      constexpr std::string_view kHex = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t copied = 0;  // text before this is in out
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const Utf8Sequence sequence = utf8_sequence(text.substr(i));
      if (!sequence.well_formed) {
        out.append(text.substr(copied, i - copied));
        out += kReplacement;
        copied = i + sequence.length;
      }
      i += sequence.length;
    } else if (c < 0x20 || c == '"' || c == '\\') {
      out.append(text.substr(copied, i - copied));
      append_escape(out, c);
      copied = ++i;
    } else {
      ++i;
    }
  }
  out.append(text.substr(copied));
  out += '"';
}

void append_json_number(std::string& out, std::int64_t number) {
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.begin(), digits.end(), number).ptr;
  out.append(digits.begin(), end);
}

void append_json_number(std::string& out, double number) {
  // Json's own formatting, so that the digits match its dump exactly.
  out += Json(number).dump();
}

}  // namespace quillory
