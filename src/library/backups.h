#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "library/own_files.h"

// Copies of the library, each one file, as the user asks for them and one a day.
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

}  // namespace quillory::library
