// The floor under the page's list load: the two statements the page runs for it, in process
// with the SQLite C API on the library file, every row stepped and every column read. Prints
// the median of several runs in milliseconds; bench/page_bench.mjs sets it beside the page's
// own load time.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* kPrompts = "SELECT * FROM prompts ORDER BY updated_at DESC";
// The page's own statements, to the byte.
constexpr const char* kTagLinks =
    "SELECT pt.prompt_id, t.id, t.name, t.color FROM prompt_tags pt JOIN tags t ON t.id = "
    "pt.tag_id ORDER BY pt.prompt_id, pt.tag_id";
constexpr int kRuns = 9;

// Prepares, steps every row and reads every column as the store does (text as text, numbers
// as numbers), then finalizes. Returns the number of rows.
std::int64_t run(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  std::int64_t rows = 0;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    ++rows;
    const int columns = sqlite3_column_count(statement);
    for (int column = 0; column < columns; ++column) {
      switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
          sqlite3_column_int64(statement, column);
          break;
        case SQLITE_FLOAT:
          sqlite3_column_double(statement, column);
          break;
        case SQLITE_NULL:
          break;
        default:
          sqlite3_column_text(statement, column);
          sqlite3_column_bytes(statement, column);
      }
    }
  }
  sqlite3_finalize(statement);
  if (step != SQLITE_DONE) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  return rows;
}

double milliseconds_of(sqlite3* db, const char* sql, std::int64_t& rows) {
  const auto start = std::chrono::steady_clock::now();
  rows = run(db, sql);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LIBRARY.db\n", argv[0]);
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s: %s\n", argv[1], sqlite3_errmsg(db));
    sqlite3_close(db);
    return 1;
  }
  try {
    std::int64_t prompts = 0;
    std::int64_t links = 0;
    // The first pass reads the file into the page cache and SQLite's own, as the program's
    // first load finds it after the library was last written.
    run(db, kPrompts);
    run(db, kTagLinks);
    std::vector<double> prompt_times;
    std::vector<double> link_times;
    std::vector<double> totals;
    for (int pass = 0; pass < kRuns; ++pass) {
      prompt_times.push_back(milliseconds_of(db, kPrompts, prompts));
      link_times.push_back(milliseconds_of(db, kTagLinks, links));
      totals.push_back(prompt_times.back() + link_times.back());
    }
    std::printf(
        "%lld prompts, %lld tag links; median of %d runs: prompts %.2f ms, tag links %.2f ms, "
        "total %.2f ms\n",
        static_cast<long long>(prompts), static_cast<long long>(links), kRuns, median(prompt_times),
        median(link_times), median(totals));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    sqlite3_close(db);
    return 1;
  }
  sqlite3_close(db);
  return 0;
}
