#include "library/library_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "store/migrations.h"
#include "store/migrator.h"
#include "store/sql_store.h"

namespace quillory::library {

std::string reason(const std::error_code& error) {
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    return reason(error.value());
  }
  return error.message();
}

std::string reason(int errno_value) {
  switch (errno_value) {
    case ENOENT:
      return "没有那个文件或目录";
    case EACCES:
    case EPERM:
      return "权限不够";
    case EISDIR:
      return "是一个目录";
    case ENOTDIR:
      return "路径中有一项不是目录";
    case ENOSPC:
      return "磁盘空间不足";
    case EROFS:
      return "只读文件系统";
    case EXDEV:
      return "不能跨文件系统重命名";
    default:
      return std::generic_category().message(errno_value);
  }
}

Result<store::Connection> open_library(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) {
    return fail("无法创建数据目录 " + file.parent_path().string() + "：" + reason(error));
  }
  // Made and switched to WAL the way the program does, so a command and a starting program
  // never race over a new file.
  if (auto prepared = store::prepare_database_file(file); !prepared) {
    return fail(prepared.error());
  }
  auto connection = store::open_library_connection(file);
  if (!connection) {
    return connection;
  }
  if (auto migrated = store::apply_migrations(connection.value().get(), store::migrations());
      !migrated) {
    return fail(migrated.error());
  }
  return connection;
}

Result<store::Connection> open_existing(const std::filesystem::path& file) {
  auto connection = store::open_connection(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!connection) {
    connection = store::open_connection(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  }
  if (connection) {
    sqlite3_busy_timeout(connection.value().get(), store::kBusyTimeoutMs);
  }
  return connection;
}

std::string file_failure_text(const FileFailure& failure) {
  const std::string why = "：" + reason(failure.error);
  switch (failure.step) {
    case FileFailure::Step::CreateFolder:
      return "无法创建文件夹 " + failure.path.string() + why;
    case FileFailure::Step::Create:
      return "无法在 " + failure.path.string() + " 中创建文件" + why;
    case FileFailure::Step::Write:
    case FileFailure::Step::Sync:
      return "写入失败" + why;
    case FileFailure::Step::Permissions:
      return "无法设置文件权限" + why;
    case FileFailure::Step::PutInPlace:
      return "无法写入 " + failure.path.string() + why;
  }
  return "写入失败" + why;
}

Result<mode_t> replacement_mode(const std::filesystem::path& target) {
  struct stat found {};
  if (::stat(target.c_str(), &found) != 0) {
    if (errno == ENOENT) {
      return mode_t{0600};
    }
    return fail("无法写入 " + target.string() + "：" + reason(errno));
  }
  if (!S_ISREG(found.st_mode)) {
    return fail("不是普通文件，不能写入：" + target.string());
  }
  return static_cast<mode_t>(found.st_mode & 07777);
}

}  // namespace quillory::library
