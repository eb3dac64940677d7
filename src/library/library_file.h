#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/files.h"
#include "base/result.h"
#include "store/sqlite.h"

namespace quillory::library {

// Opens the library file the way the running program does: the folder and the file are created
// when missing, the journal is the write-ahead log, foreign keys are enforced, a locked file is
// waited on for up to 5 s, and the program's migrations are checked and applied.
Result<store::Connection> open_library(const std::filesystem::path& file);

// Opens a file of someone else's read-write where possible, else read-only (read-only files and
// folders still open), waiting on a locked file as the library's connections do.
Result<store::Connection> open_existing(const std::filesystem::path& file);

// A failed file replacement worded for the user, as the reasons below are.
std::string file_failure_text(const FileFailure& failure);

// The permissions for a file written in place of target: those of the regular file it replaces,
// else the library's own 0600, since what is written holds the library. A target that exists and
// is not a regular file (a device, a FIFO, a folder) is refused: a rename would replace the node.
Result<mode_t> replacement_mode(const std::filesystem::path& target);

// The system's reason for a failed file operation, in Chinese for the usual ones (the command line
// and the window speak Chinese), else as the C library words it.
std::string reason(const std::error_code& error);
std::string reason(int errno_value);

// Runs fn between BEGIN IMMEDIATE and COMMIT; any failure rolls everything back.
template <class Fn>
auto in_transaction(sqlite3* db, Fn&& fn) -> decltype(fn()) {
  if (auto begun = store::exec(db, "BEGIN IMMEDIATE"); !begun) {
    return fail(begun.error());
  }
  auto done = fn();
  if (!done) {
    // The first failure is the one to report.
    static_cast<void>(store::exec(db, "ROLLBACK"));
    return done;
  }
  if (auto committed = store::exec(db, "COMMIT"); !committed) {
    static_cast<void>(store::exec(db, "ROLLBACK"));
    return fail(committed.error());
  }
  return done;
}

}  // namespace quillory::library
