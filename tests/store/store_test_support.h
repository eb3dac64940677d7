#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <variant>

#include "shell/router.h"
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
  return Json::parse(outcome.value().rows);
}

// Fails the test with the store's text when a call that must succeed does not.
template <class T>
T ok(Result<T> answer) {
  if (!answer) {
    throw std::runtime_error("unexpected failure: " + answer.error());
  }
  return std::move(answer).value();
}

// An answer's value as Json, read from its text when it came serialised.
inline Json json_of(const shell::AnswerValue& value) {
  if (const auto* text = std::get_if<JsonText>(&value)) {
    return Json::parse(text->text);
  }
  return std::get<Json>(value);
}

}  // namespace quillory::testing
