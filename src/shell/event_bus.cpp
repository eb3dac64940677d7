/*
 * Routes events to pages by two maps keyed by window label: the events each page listens to, and
 * the payloads waiting for a page that does not listen yet. emit reaches current listeners only,
 * while emit_to stores what it cannot deliver until "event.listen" picks it up. The maps have no
 * lock and rely on every call coming on the UI thread.
 */
#include "shell/event_bus.h"

namespace quillory::shell {

namespace {

// Compact JSON. Invalid UTF-8 in a string is replaced by U+FFFD, where the default handler would
// throw.
std::string payload_text(const Json& payload) {
  return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<std::string> event_arg(const Json& args, const char* command) {
  auto name = string_arg(args, "event", command);
  if (name && !valid_event_name(name.value())) {
    return fail(argument_error(command, "event", "invalid event name `" + name.value() + "`"));
  }
  return name;
}

}  // namespace

bool valid_event_name(const std::string& name) {
  return !name.empty() && name.find_first_not_of(
                              "abcdefghijklmnopqrstuvwxyz"
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-/:_") == std::string::npos;
}

Result<> EventBus::emit(const std::string& event, const Json& payload) {
  if (!valid_event_name(event)) {
    return fail("invalid event name `" + event + "`");
  }
  const std::string text = payload_text(payload);
  // deliver_ runs inside this walk, so it must not lead to forget() for the same window before it
  // returns.
  for (const auto& [label, events] : listened_) {
    if (events.contains(event)) {
      deliver_(label, event, text);
    }
  }
  return {};
}

Result<> EventBus::emit_to(const std::string& label, const std::string& event,
                           const Json& payload) {
  if (!valid_event_name(event)) {
    return fail("invalid event name `" + event + "`");
  }
  std::string text = payload_text(payload);
  if (const auto found = listened_.find(label);
      found != listened_.end() && found->second.contains(event)) {
    deliver_(label, event, text);
  } else {
    // Overwrites what was kept: after payloads 1 and 2 for the same event, the page gets only 2.
    kept_[label][event] = std::move(text);
  }
  return {};
}

void EventBus::forget(const std::string& label) {
  listened_.erase(label);
}

void EventBus::add_operations(Router& router) {
  router.add_operation("event.listen", [this](const Caller& caller, const Json& args, Reply reply) {
    auto event = event_arg(args, "event.listen");
    if (!event) {
      return reply(fail(event.error()));
    }
    // Without this, the empty label would be entered as a window and later handed to deliver_. The
    // name is checked first, so a bad one fails even here.
    if (caller.window_label.empty()) {
      return reply(Json(nullptr));
    }
    listened_[caller.window_label].insert(event.value());
    // Answered before the kept payload goes out, so the page has its listen confirmed before the
    // first event.
    reply(Json(nullptr));
    const auto kept = kept_.find(caller.window_label);
    if (kept == kept_.end()) {
      return;
    }
    // extract takes the entry out of the map, so a kept payload is delivered once; it gives an
    // empty handle when nothing waits for this event.
    if (auto payload = kept->second.extract(event.value())) {
      deliver_(caller.window_label, event.value(), payload.mapped());
    }
    if (kept->second.empty()) {
      kept_.erase(kept);
    }
  });
  router.add_operation(
      "event.unlisten", [this](const Caller& caller, const Json& args, Reply reply) {
        auto event = event_arg(args, "event.unlisten");
        if (!event) {
          return reply(fail(event.error()));
        }
        // Looked up with find, so that unlistening from a window without listeners adds no entry.
        // It is answered with null all the same.
        if (const auto found = listened_.find(caller.window_label); found != listened_.end()) {
          found->second.erase(event.value());
        }
        reply(Json(nullptr));
      });
  router.add_operation("event.emit", [this](const Caller&, const Json& args, Reply reply) {
    auto event = event_arg(args, "event.emit");
    if (!event) {
      return reply(fail(event.error()));
    }
    // A missing payload is sent as null.
    auto sent = emit(event.value(), args.value("payload", Json(nullptr)));
    reply(sent ? Answer(Json(nullptr)) : Answer(fail(sent.error())));
  });
}

}  // namespace quillory::shell
