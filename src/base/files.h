#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillory {

// A step of replacing a file that the system refused, with its error number, so that each caller
// words the failure for whoever reads it.
struct FileFailure {
  enum class Step { CreateFolder, Create, Write, Sync, Permissions, PutInPlace };
  Step step;
  std::filesystem::path path;  // the folder for CreateFolder and Create, else the file
  int error;
};

// "cannot write /x/y: No space left on device" and the like.
std::string describe(const FileFailure& failure);

struct ReplaceOptions {
  mode_t permissions = 0644;
  // Creates the folder when it is missing.
  bool create_folder = false;
  // A file already in place stays and the call succeeds: for files that any one of several
  // processes may make, where the first one made is the one to keep.
  bool keep_existing = false;
  std::function<std::string(const FileFailure&)> wording = describe;
};

// Fills the new file, which already exists (empty) at the given path, and closes every handle on it
// before it returns.
using FileFill = std::function<Result<>(const std::filesystem::path& partial)>;
// Fills the new file through a descriptor open for writing on it.
using FileWrite = std::function<Result<>(int fd)>;

// A folder opened once: files are then made, looked at and renamed relative to it, so that a link
// on its path switched to another place meanwhile changes nothing for them.
class OpenFolder {
 public:
  // Follows links on the path, as any open does, this once. On failure errno tells why.
  static std::optional<OpenFolder> open(const std::filesystem::path& path);
  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();

  int fd() const { return fd_; }
  // The path it was opened by, for messages: it may name another folder by now.
  const std::filesystem::path& path() const { return path_; }

 private:
  OpenFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

// Replaces file as a whole: the new content is written beside it under a hidden name of its own,
// flushed to disk and then renamed over it, so that a reader, or the file after a crash, holds
// either the old content or all of the new one. On failure the partial file is removed and the
// old one stays. The writer holds a lock on its partial file until it is done, and first removes
// the partial files of the same file that a killed writer left (remove_abandoned_partials).
Result<> replace_file_atomically(const std::filesystem::path& file, const FileFill& fill,
                                 const ReplaceOptions& options = {});
Result<> replace_file_atomically(const std::filesystem::path& file, std::string_view text,
                                 const ReplaceOptions& options = {});
// The same for the file of that name in an open folder (create_folder does not apply).
Result<> replace_file_atomically(const OpenFolder& folder, const std::string& name,
                                 const FileWrite& write, const ReplaceOptions& options = {});

// Writes all of text to fd; 0, or the error number of the write that failed.
int write_all(int fd, std::string_view text);

// Removes the partial files in folder that no writer holds any more (its process was killed), with
// the files named after them (a database engine's journal); only those of file_name when it is
// given, else every one. A partial file being written, by this process or another, stays.
// Best-effort: what cannot be removed now is tried again next time.
void remove_abandoned_partials(const std::filesystem::path& folder,
                               std::string_view file_name = {});
void remove_abandoned_partials(const OpenFolder& folder, std::string_view file_name = {});

}  // namespace quillory
