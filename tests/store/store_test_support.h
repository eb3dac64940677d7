#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "store/migrations.h"
#include "store/sql_store.h"
#include "store/sqlite.h"

namespace quillory::store::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string name = (std::filesystem::temp_directory_path() / "quillory-store-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = name;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline MigrationRegistry program_migrations() {
  return {{std::string(kDatabase), migrations()}};
}

inline DataDir fixed_dir(std::filesystem::path dir) {
  return [dir = std::move(dir)]() -> Result<std::filesystem::path> { return dir; };
}

// Reads a file on a connection of its own, outside any store.
inline Json rows_of(const std::filesystem::path& file, const std::string& sql) {
  auto connection = open_connection(file, SQLITE_OPEN_READWRITE);
  if (!connection) {
    throw std::runtime_error(connection.error());
  }
  auto outcome = run(connection.value().get(), sql, Json::array(), Rows::Keep);
  if (!outcome) {
    throw std::runtime_error(outcome.error());
  }
  return outcome.value().rows;
}

// Fails the test with the store's text when a call that must succeed does not.
inline Json ok(Result<Json> answer) {
  if (!answer) {
    throw std::runtime_error("unexpected failure: " + answer.error());
  }
  return std::move(answer).value();
}

}  // namespace quillory::store::testing
