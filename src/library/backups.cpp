#include "library/backups.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "base/times.h"
#include "library/library_file.h"
#include "store/sqlite.h"

namespace quillory::library {

namespace {

bool is_daily_backup_name(const std::string& name) {
  const std::string prefix = daily_backup_name("");
  const std::string suffix = prefix.substr(prefix.find('.'));
  const std::string start = prefix.substr(0, prefix.find('.'));
  return name.size() > start.size() + suffix.size() && name.starts_with(start) &&
         name.ends_with(suffix) &&
         matches_digits(std::string_view(name).substr(start.size(),
                                                      name.size() - start.size() - suffix.size()),
                        "dddd-dd-dd");
}

struct SqliteFree {
  void operator()(unsigned char* bytes) const { sqlite3_free(bytes); }
};

// The whole database at source as the bytes of one file: its pages as one read transaction sees
// them (WAL mode keeps no writer waiting meanwhile), marked for the rollback journal, so that the
// copy is one self-contained file.
Result<std::pair<std::unique_ptr<unsigned char, SqliteFree>, std::size_t>> database_bytes(
    const std::filesystem::path& source) {
  auto from = open_existing(source);
  if (!from) {
    return fail(from.error());
  }
  sqlite3_int64 size = 0;
  std::unique_ptr<unsigned char, SqliteFree> bytes(
      sqlite3_serialize(from.value().get(), "main", &size, 0));
  if (!bytes) {
    return fail(sqlite3_errcode(from.value().get()) == SQLITE_OK
                    ? std::string("无法读取数据库 ") + source.string()
                    : store::database_error(from.value().get()));
  }
  // Bytes 18 and 19 are the versions needed to write and to read the file: 2 for WAL mode, 1 for
  // the rollback journal.
  constexpr std::size_t kWriteVersion = 18;
  constexpr std::size_t kReadVersion = 19;
  if (size > static_cast<sqlite3_int64>(kReadVersion) && bytes.get()[kWriteVersion] == 2) {
    bytes.get()[kWriteVersion] = 1;
    bytes.get()[kReadVersion] = 1;
  }
  return std::pair{std::move(bytes), static_cast<std::size_t>(size)};
}

Result<> write_backup(const std::filesystem::path& source, const OpenFolder& folder,
                      const std::string& name, mode_t mode) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(source, error)) {
    return fail("找不到数据库 " + source.string());
  }
  auto bytes = database_bytes(source);
  if (!bytes) {
    return fail(bytes.error());
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.value().first.get()),
                              bytes.value().second);
  return replace_file_atomically(
      folder, name,
      [&](int fd) -> Result<> {
        if (const int failed = write_all(fd, text); failed != 0) {
          return fail(file_failure_text({FileFailure::Step::Write, name, failed}));
        }
        return {};
      },
      {.permissions = mode, .wording = file_failure_text});
}

}  // namespace

Result<> backup_database(const std::filesystem::path& source, const OutputTarget& target) {
  return write_backup(source, target.folder, target.name, target.mode);
}

Result<> backup_database(const std::filesystem::path& source, const std::filesystem::path& target) {
  const auto mode = replacement_mode(target);
  if (!mode) {
    return fail(mode.error());
  }
  const auto dir = target.parent_path();
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    return fail(file_failure_text({FileFailure::Step::CreateFolder, dir, error.value()}));
  }
  const auto folder = OpenFolder::open(dir);
  if (!folder) {
    return fail(file_failure_text({FileFailure::Step::Create, dir, errno}));
  }
  return write_backup(source, *folder, target.filename().string(), mode.value());
}

std::string daily_backup_name(const std::string& day) {
  return "quillory-" + day + ".db";
}

std::string local_day(std::chrono::system_clock::time_point now) {
  return local_time_text(now, "%Y-%m-%d");
}

Result<> prune_daily_backups(const std::filesystem::path& folder, std::size_t keep) {
  std::error_code error;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (is_daily_backup_name(name)) {
      names.push_back(name);
    }
  }
  if (error) {
    return fail("无法读取备份文件夹 " + folder.string() + "：" + reason(error));
  }
  // The names sort by their dates.
  std::sort(names.begin(), names.end(), std::greater<>());
  for (std::size_t i = keep; i < names.size(); ++i) {
    if (!std::filesystem::remove(folder / names[i], error) && error) {
      return fail("无法删除旧备份 " + names[i] + "：" + reason(error));
    }
  }
  return {};
}

Result<std::optional<std::filesystem::path>> daily_backup(const std::filesystem::path& library,
                                                          const std::filesystem::path& folder,
                                                          const std::string& day, bool replace) {
  // Whatever day a killed backup was making, its partial copy goes now.
  remove_abandoned_partials(folder);
  const auto target = folder / daily_backup_name(day);
  std::optional<std::filesystem::path> made;
  std::error_code error;
  if (replace || !std::filesystem::exists(target, error)) {
    if (auto done = backup_database(library, target); !done) {
      return fail(done.error());
    }
    made = target;
  }
  if (auto pruned = prune_daily_backups(folder, kKeptDailyBackups); !pruned) {
    return fail(pruned.error());
  }
  return made;
}

}  // namespace quillory::library
