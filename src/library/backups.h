#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "library/own_files.h"

// Copies of the library made with SQLite's online backup API, on connections of their own, and
// the restore of such a copy.
namespace quillory::library {

inline constexpr std::size_t kKeptDailyBackups = 7;
inline constexpr std::string_view kBackupFolder = "backups";

// Copies the database at source into target as one consistent snapshot, while other connections
// go on reading and writing source. target holds its old content or the whole copy, never part
// of one; the copy is a single file (rollback journal), ready to be opened or restored.
Result<> backup_database(const std::filesystem::path& source, const OutputTarget& target);
// The same into a file of the program's own choosing: its folder is made when missing, and a file
// it replaces keeps its permissions (replacement_mode).
Result<> backup_database(const std::filesystem::path& source, const std::filesystem::path& target);

// The file name of the daily backup for a day written YYYY-MM-DD.
std::string daily_backup_name(const std::string& day);

// Today's date on the local calendar, YYYY-MM-DD.
std::string local_day(std::chrono::system_clock::time_point now);

// Removes the partial copies that killed backups left in folder, makes the day's backup of the
// library file there unless it is there already, then keeps the kKeptDailyBackups newest daily
// backups and removes the older ones. Answers the new backup's
// path, or nullopt when the day had one. replace makes it again even then.
Result<std::optional<std::filesystem::path>> daily_backup(const std::filesystem::path& library,
                                                          const std::filesystem::path& folder,
                                                          const std::string& day,
                                                          bool replace = false);

// Removes all but the newest keep daily backups in folder; other files are left alone.
Result<> prune_daily_backups(const std::filesystem::path& folder, std::size_t keep);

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
