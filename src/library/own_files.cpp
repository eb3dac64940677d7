#include "library/own_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "library/backups.h"
#include "library/library_file.h"
#include "store/migrations.h"

namespace quillory::library {

namespace {

namespace fs = std::filesystem;

struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_of(const fs::path& path) {
  struct stat found {};
  if (::stat(path.c_str(), &found) != 0) {
    return std::nullopt;
  }
  return Identity{found.st_dev, found.st_ino};
}

std::optional<Identity> identity_of(int fd) {
  struct stat found {};
  if (::fstat(fd, &found) != 0) {
    return std::nullopt;
  }
  return Identity{found.st_dev, found.st_ino};
}

// Only a handle to walk up by: no read permission is needed on the folders passed.
#ifdef O_PATH
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kWalkFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Whether the open folder is the data folder or lies within it, outside its backups folder:
// walked up from the folder itself by "..", so that only where it really is counts, not the
// path that led to it.
bool in_data_folder(int folder, const fs::path& data_dir) {
  const auto data = identity_of(data_dir);
  if (!data) {
    return false;
  }
  auto backups = identity_of(data_dir / kBackupFolder);
  if (backups == data) {
    backups.reset();
  }
  int current = ::openat(folder, ".", kWalkFlags);
  bool inside = false;
  while (current >= 0) {
    const auto here = identity_of(current);
    if (!here || here == backups) {
      break;
    }
    if (here == data) {
      inside = true;
      break;
    }
    const int parent = ::openat(current, "..", kWalkFlags);
    const bool root = parent >= 0 && identity_of(parent) == here;
    ::close(current);
    current = root ? -1 : parent;
    if (root) {
      ::close(parent);
    }
  }
  if (current >= 0) {
    ::close(current);
  }
  return inside;
}

}  // namespace

Result<OutputTarget> open_output_target(const fs::path& data_dir, const fs::path& target) {
  const auto refused = [&] { return fail("不能写入提示词库自己的文件：" + target.string()); };
  // Export and backup alike write only into a folder that exists: a mistyped path makes no folders.
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  auto folder = OpenFolder::open(parent);
  if (!folder) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return fail("文件夹不存在：" + parent.string());
    }
    return fail("无法写入 " + target.string() + "：" + reason(errno));
  }
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") {
    return fail("不是普通文件，不能写入：" + target.string());
  }
  struct stat found {};
  const bool exists = ::fstatat(folder->fd(), name.c_str(), &found, 0) == 0;
  if (!exists && errno != ENOENT) {
    return fail("无法写入 " + target.string() + "：" + reason(errno));
  }
  if (exists) {
    const std::string database = (data_dir / store::kDatabaseFile).string();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      if (identity_of(database + suffix) == Identity{found.st_dev, found.st_ino}) {
        return refused();
      }
    }
  }
  if (in_data_folder(folder->fd(), data_dir)) {
    return refused();
  }
  if (exists && !S_ISREG(found.st_mode)) {
    return fail("不是普通文件，不能写入：" + target.string());
  }
  return OutputTarget{std::move(*folder), name,
                      exists ? static_cast<mode_t>(found.st_mode & 07777) : mode_t{0600}};
}

Result<> write_output(const OutputTarget& target, std::string_view text) {
  return replace_file_atomically(
      target.folder, target.name,
      [&](int fd) -> Result<> {
        if (const int error = write_all(fd, text); error != 0) {
          return fail(file_failure_text({FileFailure::Step::Write, target.name, error}));
        }
        return {};
      },
      {.permissions = target.mode, .wording = file_failure_text});
}

}  // namespace quillory::library
