#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "store/migrations.h"
#include "store/sql_store.h"
#include "store/sqlite.h"
#include "support/temp_dir.h"

// Helpers for tests that run the store on real files.
namespace quillory::testing {

inline store::MigrationRegistry program_migrations() {
  return {{std::string(store::kDatabase), store::migrations()}};
}

inline store::DataDir fixed_dir(std::filesystem::path dir) {
  return [dir = std::move(dir)]() -> Result<std::filesystem::path> { return dir; };
}

// Reads a file on a connection of its own, outside any store.
inline Json rows_of(const std::filesystem::path& file, const std::string& sql) {
  auto connection = store::open_connection(file, SQLITE_OPEN_READWRITE);
  if (!connection) {
    throw std::runtime_error(connection.error());
  }
  store::Database database(std::move(connection).value());
  auto outcome = database.run(sql, Json::array(), store::Rows::Keep);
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

}  // namespace quillory::testing
