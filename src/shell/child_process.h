#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"

namespace quillory::shell {

// How a finished child ended. Its standard output is read and dropped; of standard error, its
// first kilobyte, which says why a tool failed.
struct ChildExit {
  bool exited = false;  // ended through exit(); false when a signal ended it or waiting failed
  int status = 0;       // the exit status, when `exited`
  int signal = 0;       // the signal that ended it, or 0
  std::string errors;
};

// Runs argv[0], looked up in PATH, with the caller's environment and working directory: standard
// input empty, standard output and error read and dropped, every signal at its default and none
// blocked. Blocks until the child has exited, not until its pipes close: what it started in the
// background may hold them for long after. Safe to call from many threads at once.
//
// Fails when the child cannot be started, with the system's text for the error, and when it has
// not exited within time_limit: it is then killed together with every process it started (it runs
// in a process group of its own), and the text says so.
Result<ChildExit> run_child(const std::vector<std::string>& argv,
                            std::chrono::milliseconds time_limit);

}  // namespace quillory::shell
