#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "base/result.h"

// The restore of a copy of the library (a backup, or another library of this program) in place of
// the library.
namespace quillory::library {

// What a backup holds, for the question whether to restore it.
struct BackupSummary {
  std::chrono::system_clock::time_point written;  // when the file was last written
  std::int64_t prompts = 0;
  std::int64_t tags = 0;
};

// Checks candidate as restore_library does and tells what it holds; changes nothing.
Result<BackupSummary> inspect_backup(const std::filesystem::path& candidate);

// Replaces the library's content with candidate's, having first copied the current library into
// folder. The candidate is read once, with its write-ahead log or journal, into a private copy, and
// everything else is done on that copy: the candidate's files are never written. Refuses a
// candidate that is not a library of this program: not an SQLite database, no migration ledger or
// one that differs from the program's migrations (a ledger of their first ones, from an earlier
// version, is upgraded on the copy first), a schema that differs in any table, column, index,
// trigger or view from the one the migrations make (the difference is named; SQLite's statistics
// tables aside), a damaged file, an index that does not match its table, or a link to a missing
// row; then nothing changes. Another page size is taken to the library's on the copy. The live file
// stays in place, so connections that the running program holds see the restored library. Answers
// the path of the copy made first (empty when there was no library yet).
Result<std::filesystem::path> restore_library(const std::filesystem::path& library,
                                              const std::filesystem::path& candidate,
                                              const std::filesystem::path& folder,
                                              std::chrono::system_clock::time_point now);

}  // namespace quillory::library
