#include "shell/call_message.h"

#include <optional>
#include <set>
#include <vector>

#include "shell/router.h"

namespace quillory::shell {

namespace {

// Where the first repeated key of a line was found.
struct Duplicate {
  std::string key;
  std::optional<std::string> argument;  // the top-level argument of args holding it, if inside
};

// Follows the nesting while the line is read, remembering each object's keys.
class DuplicateFinder {
 public:
  bool operator()(int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        frames_.push_back({});
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        frames_.pop_back();
        break;
      case Json::parse_event_t::key:
        seen(parsed.get<std::string>());
        break;
      case Json::parse_event_t::value:
        break;
    }
    return true;
  }

  const std::optional<Duplicate>& first() const { return first_; }

 private:
  struct Frame {
    std::set<std::string> keys;
    std::string last_key;
  };

  void seen(const std::string& key) {
    Frame& frame = frames_.back();
    if (!frame.keys.insert(key).second && !first_) {
      first_ = Duplicate{key, argument_holding(key)};
    }
    frame.last_key = key;
  }

  std::optional<std::string> argument_holding(const std::string& key) const {
    if (frames_.size() < 2 || frames_[0].last_key != "args") {
      return std::nullopt;
    }
    return frames_.size() == 2 ? key : frames_[1].last_key;
  }

  std::vector<Frame> frames_;
  std::optional<Duplicate> first_;
};

Failure invalid(const std::string& why) {
  return fail("invalid request: " + why);
}

}  // namespace

Request parse_request(std::string_view text) {
  DuplicateFinder finder;
  const Json request = Json::parse(
      text,
      [&finder](int depth, Json::parse_event_t event, Json& parsed) {
        return finder(depth, event, parsed);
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
  if (const auto& duplicate = finder.first()) {
    if (!duplicate->argument) {
      return {id, invalid("key " + duplicate->key + " given twice")};
    }
    return {id, fail(argument_error(command, duplicate->argument->c_str(),
                                    "key " + duplicate->key + " given twice"))};
  }
  return {id, Call{command, args}};
}

}  // namespace quillory::shell
