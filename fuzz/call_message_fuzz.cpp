// Any text a page or the harness sends is read without crashing, hanging or recursing without
// bound, and whatever is accepted can be answered.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/call_message.h"
#include "shell/router.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillory;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = shell::parse_request(text);
  const std::string opening = "{\"id\":" + request.id.dump() + ",";
  if (request.call) {
    // The arguments go back to the page as they came, as the event bus does with payloads.
    static_cast<void>(shell::answer_envelope(opening, Json(std::move(request.call.value().args))));
  } else {
    static_cast<void>(shell::answer_envelope(opening, fail(request.call.error())));
  }
  return 0;
}
