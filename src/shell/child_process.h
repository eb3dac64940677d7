#pragma once

#include <string>
#include <vector>

#include "shell/result.h"

namespace quillory::shell {

// How a finished child ended. Its output is read and dropped; only whether it wrote on standard
// error is kept, because some tools report a degraded success there with status 0.
struct ChildExit {
  bool exited = false;  // ended through exit(); false when a signal ended it or waiting failed
  int status = 0;       // the exit status, when `exited`
  int signal = 0;       // the signal that ended it, or 0
  bool wrote_stderr = false;
};

// Runs argv[0], looked up in PATH, with the caller's environment and working directory: standard
// input empty, standard output and error read to their end, every signal at its default and none
// blocked. Blocks until the child has exited; safe to call from many threads at once. Fails only
// when the child cannot be started, with the system's text for the error.
Result<ChildExit> run_child(const std::vector<std::string>& argv);

}  // namespace quillory::shell
