#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/json.h"
#include "base/result.h"

// What the command line and the window's buttons do to the library in a data folder; the
// answers are the Chinese sentences both show.
namespace quillory {

struct ActionDone {
  std::string message;
  bool library_changed = false;  // the window's list, tags and tray must be read again
};

// The whole library as the export document.
Result<Json> library_document(const std::filesystem::path& data_dir);

Result<ActionDone> export_library_to(const std::filesystem::path& data_dir,
                                     const std::filesystem::path& file);
// The export and the backup refuse to write the library's own files.
Result<ActionDone> backup_library_to(const std::filesystem::path& data_dir,
                                     const std::filesystem::path& file);
Result<ActionDone> import_library_from(const std::filesystem::path& data_dir,
                                       const std::filesystem::path& file);
Result<ActionDone> restore_library_from(const std::filesystem::path& data_dir,
                                        const std::filesystem::path& file);

// What the window asks about before a restore: when the backup was written (local time,
// YYYY-MM-DD HH:MM), what it holds, and how many prompts the library it would replace holds.
struct RestoreQuestion {
  std::string written;
  std::int64_t prompts = 0;
  std::int64_t tags = 0;
  std::int64_t current_prompts = 0;
};

// Checks the file as a restore does, changing nothing.
Result<RestoreQuestion> restore_question(const std::filesystem::path& data_dir,
                                         const std::filesystem::path& file);

// The answer that asks the window: {"question": the backup chosen (file, by its name) as asked,
// under the id that confirm_restore gives back}.
Json restore_question_answer(std::int64_t id, const std::filesystem::path& file,
                             const RestoreQuestion& asked);

}  // namespace quillory
