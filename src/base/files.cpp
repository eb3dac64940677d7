#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace quillory {

namespace {

Result<> refused(const ReplaceOptions& options, FileFailure::Step step,
                 const std::filesystem::path& path, int error) {
  return fail(options.wording(FileFailure{step, path, error}));
}

constexpr std::string_view kPartialMark = ".partial-";
constexpr std::size_t kUniqueLength = 6;

// A partial file's name (".entry.partial-a1B2c3") or a companion's ("….partial-a1B2c3-journal"):
// the file it stands for and the length of the partial file's name; nullopt for any other name.
struct PartialName {
  std::string file;
  std::size_t partial_length;  // the partial file's name is the first partial_length characters
};

std::optional<PartialName> partial_name(const std::string& name) {
  const auto mark = name.rfind(kPartialMark);
  if (!name.starts_with('.') || mark == std::string::npos || mark < 2) {
    return std::nullopt;
  }
  const std::size_t end = mark + kPartialMark.size() + kUniqueLength;
  if (name.size() < end || (name.size() > end && name[end] != '-') ||
      !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(mark + kPartialMark.size()),
                   name.begin() + static_cast<std::ptrdiff_t>(end),
                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
    return std::nullopt;
  }
  return PartialName{name.substr(1, mark - 1), end};
}

// Whether name in the folder still names the regular file open as fd.
bool still_named(int folder, int fd, const std::string& name) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
         ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::vector<std::string> names_in(int folder) {
  std::vector<std::string> names;
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) {
    return names;
  }
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    names.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  return names;
}

void remove_abandoned_partials_in(int folder, std::string_view file_name) {
  std::vector<std::string> partials;
  std::vector<std::string> companions;
  for (const auto& name : names_in(folder)) {
    const auto parsed = partial_name(name);
    if (!parsed || (!file_name.empty() && parsed->file != file_name)) {
      continue;
    }
    (parsed->partial_length == name.size() ? partials : companions).push_back(name);
  }
  for (const auto& name : partials) {
    // Opened only to test the writer's lock; a FIFO or device under such a name never blocks.
    // Closing it drops this process's record locks on the file, which matters to no one: a
    // partial file is opened as a database by its writer alone.
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(folder, fd, name)) {
      for (const auto& companion : companions) {
        if (companion.starts_with(name)) {
          ::unlinkat(folder, companion.c_str(), 0);
        }
      }
      ::unlinkat(folder, name.c_str(), 0);
    }
    ::close(fd);
  }
  // A companion outlives its partial file only when the removal above was cut short.
  for (const auto& companion : companions) {
    const auto parsed = partial_name(companion);
    struct stat status {};
    if (::fstatat(folder, companion.substr(0, parsed->partial_length).c_str(), &status,
                  AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT) {
      ::unlinkat(folder, companion.c_str(), 0);
    }
  }
}

std::string unique_partial_name(const std::string& file_name) {
  constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = "." + file_name + std::string(kPartialMark);
  for (std::size_t i = 0; i < kUniqueLength; ++i) {
    name += kLetters[random() % kLetters.size()];
  }
  return name;
}

// A new partial file in the folder, locked by this writer. A cleaner that locked it first has
// removed it or is about to: then another name is taken.
int create_locked_partial(int folder, std::string& partial, const std::string& file_name) {
  constexpr int kTries = 8;
  for (int tries = 0;; ++tries) {
    partial = unique_partial_name(file_name);
    const int made =
        ::openat(folder, partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0 && errno != EEXIST) {
      return -1;
    }
    if (made >= 0) {
      if (::flock(made, LOCK_EX | LOCK_NB) == 0 && still_named(folder, made, partial)) {
        return made;
      }
      ::close(made);
    }
    if (tries + 1 == kTries) {
      errno = EEXIST;
      return -1;
    }
  }
}

using PartialFill = std::function<Result<>(int made, const std::string& partial)>;

// Makes the partial file, has fill write it, flushes it and puts it in place of name, every step
// relative to the folder; failures name dir and file.
Result<> replace_in(int folder, const std::filesystem::path& dir, const std::filesystem::path& file,
                    const std::string& name, const PartialFill& fill,
                    const ReplaceOptions& options) {
  remove_abandoned_partials_in(folder, name);
  std::string partial;
  // Held open, and so locked, until the partial file is in place or removed: a database engine's
  // locks on the file would go with any descriptor of this process closed while it works.
  const int made = create_locked_partial(folder, partial, name);
  if (made < 0) {
    return refused(options, FileFailure::Step::Create, dir, errno);
  }
  auto replaced = [&]() -> Result<> {
    if (auto filled = fill(made, partial); !filled) {
      return filled;
    }
    int error = 0;
    FileFailure::Step step = FileFailure::Step::Sync;
    if (::fsync(made) != 0) {
      error = errno;
    } else if (::fchmod(made, options.permissions) != 0) {
      error = errno;
      step = FileFailure::Step::Permissions;
    }
    if (error != 0) {
      return refused(options, step, file, error);
    }
    if (options.keep_existing) {
      if (::linkat(folder, partial.c_str(), folder, name.c_str(), 0) != 0 && errno != EEXIST) {
        return refused(options, FileFailure::Step::PutInPlace, file, errno);
      }
      ::unlinkat(folder, partial.c_str(), 0);
    } else if (::renameat(folder, partial.c_str(), folder, name.c_str()) != 0) {
      return refused(options, FileFailure::Step::PutInPlace, file, errno);
    }
    // So that the new name, not only the new content, survives a crash; some file systems
    // cannot flush a folder, and the file is in place all the same.
    static_cast<void>(::fsync(folder));
    return {};
  }();
  if (!replaced) {
    ::unlinkat(folder, partial.c_str(), 0);
  }
  ::close(made);
  return replaced;
}

// The folder file is replaced in, made first when the options say so.
Result<OpenFolder> folder_of(const std::filesystem::path& file, const ReplaceOptions& options) {
  const auto dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  if (options.create_folder) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
      return fail(options.wording({FileFailure::Step::CreateFolder, dir, error.value()}));
    }
  }
  auto folder = OpenFolder::open(dir);
  if (!folder) {
    return fail(options.wording({FileFailure::Step::Create, dir, errno}));
  }
  return std::move(*folder);
}

}  // namespace

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::optional<OpenFolder> OpenFolder::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  return OpenFolder(fd, path);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void remove_abandoned_partials(const OpenFolder& folder, std::string_view file_name) {
  remove_abandoned_partials_in(folder.fd(), file_name);
}

void remove_abandoned_partials(const std::filesystem::path& folder, std::string_view file_name) {
  if (const auto opened = OpenFolder::open(folder)) {
    remove_abandoned_partials(*opened, file_name);
  }
}

std::string describe(const FileFailure& failure) {
  const char* what = "";
  switch (failure.step) {
    case FileFailure::Step::CreateFolder:
      what = "cannot create ";
      break;
    case FileFailure::Step::Create:
      what = "cannot create a file in ";
      break;
    case FileFailure::Step::Write:
      what = "cannot write ";
      break;
    case FileFailure::Step::Sync:
      what = "cannot flush ";
      break;
    case FileFailure::Step::Permissions:
      what = "cannot set the permissions of ";
      break;
    case FileFailure::Step::PutInPlace:
      what = "cannot replace ";
      break;
  }
  return what + failure.path.string() + ": " + std::generic_category().message(failure.error);
}

Result<> replace_file_atomically(const std::filesystem::path& file, const FileFill& fill,
                                 const ReplaceOptions& options) {
  auto folder = folder_of(file, options);
  if (!folder) {
    return fail(folder.error());
  }
  const auto& dir = folder.value().path();
  return replace_in(
      folder.value().fd(), dir, file, file.filename().string(),
      [&](int, const std::string& partial) { return fill(dir / partial); }, options);
}

Result<> replace_file_atomically(const std::filesystem::path& file, std::string_view text,
                                 const ReplaceOptions& options) {
  auto folder = folder_of(file, options);
  if (!folder) {
    return fail(folder.error());
  }
  return replace_in(
      folder.value().fd(), folder.value().path(), file, file.filename().string(),
      [&](int made, const std::string&) -> Result<> {
        if (const int error = write_all(made, text); error != 0) {
          return refused(options, FileFailure::Step::Write, file, error);
        }
        return {};
      },
      options);
}

Result<> replace_file_atomically(const OpenFolder& folder, const std::string& name,
                                 const FileWrite& write, const ReplaceOptions& options) {
  return replace_in(
      folder.fd(), folder.path(), folder.path() / name, name,
      [&](int made, const std::string&) { return write(made); }, options);
}

}  // namespace quillory
