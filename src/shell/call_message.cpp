#include "shell/call_message.h"

#include <optional>
#include <set>
#include <vector>

#include "shell/router.h"

namespace quillory::shell {

namespace {

// The first fault of a line that parses: a repeated key or nesting past the limit.
struct Fault {
  std::string why;
  std::optional<std::string> argument;  // the top-level argument of args holding it, if inside
};

// Follows the nesting while the line is read, remembering each object's keys. A container that
// opens past the nesting limit is dropped as it is read, with all it holds (the reader keeps no
// stack frame per level, and sends no end event for a dropped container), so the value built never
// nests deeper than the limit.
class Inspector {
 public:
  bool operator()(int depth, Json::parse_event_t event, Json& parsed) {
    // Levels open, dropped ones included; events inside a dropped container concern no frame.
    const auto open = static_cast<std::size_t>(depth);
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        if (open >= kMaxNesting) {
          if (!first_) {
            first_ = Fault{"nested deeper than " + std::to_string(kMaxNesting) + " levels",
                           argument_holding(std::nullopt)};
          }
          return false;
        }
        frames_.push_back({});
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        frames_.pop_back();
        break;
      case Json::parse_event_t::key:
        if (open == frames_.size()) {
          seen(parsed.get<std::string>());
        }
        break;
      case Json::parse_event_t::value:
        break;
    }
    return true;
  }

  const std::optional<Fault>& first() const { return first_; }

 private:
  struct Frame {
    std::set<std::string> keys;
    std::string last_key;
  };

  void seen(const std::string& key) {
    Frame& frame = frames_.back();
    if (!frame.keys.insert(key).second && !first_) {
      first_ = Fault{"key " + key + " given twice", argument_holding(key)};
    }
    frame.last_key = key;
  }

  // key: the key just read in the innermost object, if that is where the fault is.
  std::optional<std::string> argument_holding(const std::optional<std::string>& key) const {
    if (frames_.size() < 2 || frames_[0].last_key != "args") {
      return std::nullopt;
    }
    return frames_.size() == 2 && key ? *key : frames_[1].last_key;
  }

  std::vector<Frame> frames_;
  std::optional<Fault> first_;
};

// The code unit a "\\uXXXX" escape at text[at] stands for, if it is one.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
    return std::nullopt;
  }
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) {
      return std::nullopt;
    }
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

bool is_high_surrogate(std::optional<unsigned> unit) {
  return unit && *unit >= 0xD800 && *unit <= 0xDBFF;
}
bool is_low_surrogate(std::optional<unsigned> unit) {
  return unit && *unit >= 0xDC00 && *unit <= 0xDFFF;
}

// A page's strings may hold UTF-16 surrogates without their other half, which its JSON writer
// escapes as they are and a JSON reader refuses. Each becomes U+FFFD, as a browser does when it
// encodes such a string, instead of the whole call failing. Answers whether anything changed.
bool replace_lone_surrogates(std::string_view text, std::string& out) {
  bool changed = false;
  std::size_t copied = 0;
  for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
    const auto unit = escaped_unit(text, at);
    if (!unit) {
      at += 2;  // an escape of another kind: its character is no backslash of an escape
      continue;
    }
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, at + 6))) {
      at += 12;
      continue;
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      out.append(text.substr(copied, at - copied));
      out += "\\uFFFD";
      copied = at + 6;
      changed = true;
    }
    at += 6;
  }
  if (changed) {
    out.append(text.substr(copied));
  }
  return changed;
}

Failure invalid(const std::string& why) {
  return fail("invalid request: " + why);
}

}  // namespace

Request parse_request(std::string_view text) {
  if (text.size() > kMaxMessageBytes) {
    return {nullptr, invalid("larger than " + std::to_string(kMaxMessageBytes) + " bytes")};
  }
  std::string repaired;
  if (replace_lone_surrogates(text, repaired)) {
    text = repaired;
  }
  Inspector inspector;
  const Json request = Json::parse(
      text,
      [&inspector](int depth, Json::parse_event_t event, Json& parsed) {
        return inspector(depth, event, parsed);
      },
      false);
  if (request.is_discarded() || !request.is_object()) {
    return {nullptr, invalid("expected one JSON object on one line")};
  }
  const Json id = request.value("id", Json());
  if (!request.contains("cmd") || !request.at("cmd").is_string()) {
    return {id, invalid("cmd must be a string")};
  }
  const auto command = request.at("cmd").get<std::string>();
  const Json args = request.value("args", Json::object());
  if (!args.is_object()) {
    return {id, invalid("args must be an object")};
  }
  if (const auto& fault = inspector.first()) {
    if (!fault->argument) {
      return {id, invalid(fault->why)};
    }
    return {id, fail(argument_error(command, fault->argument->c_str(), fault->why))};
  }
  return {id, Call{command, args}};
}

}  // namespace quillory::shell
