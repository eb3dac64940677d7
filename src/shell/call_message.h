#pragma once

#include <string>
#include <string_view>

#include "shell/json.h"
#include "shell/result.h"

namespace quillory::shell {

struct Call {
  std::string command;
  Json args;
};

// One call message: {"cmd": "sql.load", "args": {...}}, with an optional "id" that callers
// speaking over a stream use to match answers. The id is kept even when the call is refused, so
// that the answer still reaches its caller.
struct Request {
  Json id;
  Result<Call> call;
};

// A key given twice anywhere inside args refuses the call with an argument error naming the
// top-level argument that holds it: which of the two a JSON reader keeps is not defined.
Request parse_request(std::string_view text);

}  // namespace quillory::shell
