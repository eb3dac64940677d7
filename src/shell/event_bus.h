#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "shell/router.h"

namespace quillory::shell {

// Event names a page may listen to and emit: letters, digits and "-/:_".
bool valid_event_name(const std::string& name);

// Which page listens to which events, by the label of the window showing it, and the delivery of
// emitted events to them. The backend only carries a payload, already JSON text, into a window's
// page. Threading: every call on the UI thread, where the backend's page calls and page loads
// arrive; App::emit hops there first.
class EventBus {
 public:
  using Deliver =
      std::function<void(const std::string& label, const std::string& event, const std::string&)>;
  explicit EventBus(Deliver deliver) : deliver_(std::move(deliver)) {}

  // Every window whose page listens to event receives it, the emitting page included.
  Result<> emit(const std::string& event, const Json& payload);
  // Only the window's page receives it; while that page does not listen to event, the latest
  // payload is kept and delivered right after the page's listen is answered.
  Result<> emit_to(const std::string& label, const std::string& event, const Json& payload);
  // The window's page starts anew (a load, or the window is gone): it listens to nothing. What
  // was kept for it stays for the page that listens next.
  void forget(const std::string& label);

  // "event.listen", "event.unlisten" (for the calling window) and "event.emit". A listen from a
  // caller of no window is accepted and changes nothing.
  void add_operations(Router& router);

 private:
  Deliver deliver_;
  std::map<std::string, std::set<std::string>, std::less<>> listened_;  // by window label
  // Payload texts kept for pages that do not listen yet: by window label, then by event.
  std::map<std::string, std::map<std::string, std::string>, std::less<>> kept_;
};

}  // namespace quillory::shell
