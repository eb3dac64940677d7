#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/files.h"
#include "base/result.h"

namespace quillory::library {

// Where an export or a backup writes: the target's folder, opened once, and everything after the
// check is done relative to it, so that a link on the path switched meanwhile leads nowhere else.
struct OutputTarget {
  OpenFolder folder;
  std::string name;  // of the file in the folder
  mode_t mode;       // for the new file: replacement_mode's
};

// Opens target's folder and refuses a file that an export or a backup must not write: the
// library's database in data_dir or one of its companion files (write-ahead log, shared memory,
// journal), found by device and inode so that no link or other name leads to them; any file in
// the data folder or a folder within it, other than its backups folder and what lies in that,
// the folders recognised by device and inode as they are opened (a backups folder that leads back
// to the data folder is no way in); a file that exists and is not a regular file; and one in a
// missing folder.
Result<OutputTarget> open_output_target(const std::filesystem::path& data_dir,
                                        const std::filesystem::path& target);

// Writes text as the target's whole new content (replace_file_atomically).
Result<> write_output(const OutputTarget& target, std::string_view text);

}  // namespace quillory::library
