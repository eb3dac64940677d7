#include "shell/json_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#include "shell/json.h"
#include "shell/utf8.h"

namespace quillory {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// What a byte below 0x80 is written as inside a JSON string, when not as itself.
std::string_view escape_of(unsigned char c, std::array<char, 6>& buffer) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default: {
      constexpr std::string_view kHex = "0123456789abcdef";
      buffer = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      return {buffer.data(), buffer.size()};
    }
  }
}

// Writes a string's JSON text straight into out's storage rather than append by append. Room for
// the text as it is and its quotes is made at the start; an escape or a replacement, longer than
// the bytes it stands for, makes more room when one comes.
class StringWriter {
 public:
  StringWriter(std::string& out, std::string_view text)
      : out_(out), used_(out.size()), copied_(text.data()), end_(text.data() + text.size()) {
    out_.resize(used_ + text.size() + 2);
    out_[used_++] = '"';
  }
  StringWriter(const StringWriter&) = delete;
  StringWriter& operator=(const StringWriter&) = delete;

  // Writes `with` in place of the `count` bytes at `at`, after the text not yet written before it.
  void replace(const char* at, std::size_t count, std::string_view with) {
    copy_up_to(at);
    const auto rest = static_cast<std::size_t>(end_ - at) - count;
    const std::size_t needed = used_ + with.size() + rest + 1;
    if (needed > out_.size()) {
      out_.resize(needed + rest / 4 + 16);
    }
    std::memcpy(out_.data() + used_, with.data(), with.size());
    used_ += with.size();
    copied_ = at + count;
  }

  void finish() {
    copy_up_to(end_);
    out_[used_++] = '"';
    out_.resize(used_);
  }

 private:
  void copy_up_to(const char* at) {
    const auto count = static_cast<std::size_t>(at - copied_);
    std::memcpy(out_.data() + used_, copied_, count);
    used_ += count;
    copied_ = at;
  }

  std::string& out_;
  std::size_t used_;    // bytes of out_ written
  const char* copied_;  // text before this is written
  const char* end_;
};

// Marks the bytes among the 8 at `at` that need a look of their own (not ASCII, below 0x20, quote,
// backslash) with their high bit. Bytes after a marked one may be marked wrongly, never before.
std::uint64_t marked_bytes(const char* at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  const auto zero_bytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  return (word & kHighs) | ((word - kOnes * 0x20) & ~word & kHighs) |
         zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\'));
}

// How many bytes precede the first marked one.
std::size_t unmarked_before(std::uint64_t marks) {
  const int bits = std::endian::native == std::endian::little ? std::countr_zero(marks)
                                                              : std::countl_zero(marks);
  return static_cast<std::size_t>(bits / 8);
}

bool continuation(const char* at) {
  return (static_cast<unsigned char>(*at) & 0xC0) == 0x80;
}

// The length of the well-formed sequence at `at` when it is of the usual kinds (two bytes, or three
// without the lead bytes that need a narrower second byte); 0 leaves the decision to
// utf8_sequence.
std::size_t common_sequence(const char* at, const char* end) {
  const auto lead = static_cast<unsigned char>(*at);
  if (lead >= 0xC2 && lead <= 0xDF) {
    return end - at >= 2 && continuation(at + 1) ? 2 : 0;
  }
  if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED) {
    return end - at >= 3 && continuation(at + 1) && continuation(at + 2) ? 3 : 0;
  }
  return 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  StringWriter writer(out, text);
  std::array<char, 6> buffer{};
  const char* const end = text.data() + text.size();
  const char* at = text.data();
  while (at < end) {
    if (end - at >= 8) {
      const std::uint64_t marks = marked_bytes(at);
      if (marks == 0) {
        at += 8;
        continue;
      }
      at += unmarked_before(marks);
    }
    const auto c = static_cast<unsigned char>(*at);
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') {
        writer.replace(at, 1, escape_of(c, buffer));
      }
      ++at;
      continue;
    }
    // A run of longer sequences, up to the next ASCII byte.
    do {
      if (const std::size_t length = common_sequence(at, end); length != 0) {
        at += length;
        continue;
      }
      const Utf8Sequence sequence = utf8_sequence(std::string_view(at, end - at));
      if (!sequence.well_formed) {
        writer.replace(at, sequence.length, kReplacement);
      }
      at += sequence.length;
    } while (at < end && static_cast<unsigned char>(*at) >= 0x80);
  }
  writer.finish();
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
