// The tag-name migration (migration 3) on a library whose tags share names, beside the same rows
// inserted into a new library. Each run starts from a fresh file made as the program makes it;
// only the migration, or the inserts and their commit, are timed.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "interleaved.h"
#include "store/migrations.h"
#include "store/migrator.h"
#include "store/sql_store.h"

namespace {

using namespace quillory;

constexpr int kRepetitions = 5;

template <class T>
T checked(Result<T> answer) {
  if (!answer) {
    throw std::runtime_error(answer.error());
  }
  return std::move(answer).value();
}

// A library of `tags` tags over half as many names (every name on two tags), half as many
// prompts, and two and a half links per tag, each between a prompt and a tag drawn at random.
struct Rows {
  explicit Rows(int count) : tags(count), names(count / 2), prompts(count / 2) {
    std::minstd_rand random(5);
    std::set<std::pair<int, int>> drawn;
    while (drawn.size() < static_cast<std::size_t>(tags) * 5 / 2) {
      drawn.emplace(static_cast<int>(random() % static_cast<unsigned>(prompts)),
                    static_cast<int>(random() % static_cast<unsigned>(tags)));
    }
    links.assign(drawn.begin(), drawn.end());
  }
  int tags;
  int names;
  int prompts;
  std::vector<std::pair<int, int>> links;  // prompt, tag
};

// A folder of its own, removed at the end.
class Folder {
 public:
  Folder() {
    std::string name = (std::filesystem::temp_directory_path() / "quillory-bench-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = name;
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A new library file as the program makes it, at the version before tag names were unique.
store::Connection library_before_unique_names(const std::filesystem::path& file) {
  std::filesystem::remove(file);
  checked(store::prepare_database_file(file));
  auto db = checked(store::open_library_connection(file));
  auto list = store::migrations();
  list.resize(2);
  checked(store::apply_migrations(db.get(), list));
  return db;
}

void run(sqlite3* db, const store::Statement& statement,
         std::initializer_list<std::string> values) {
  int index = 1;
  for (const auto& value : values) {
    sqlite3_bind_text64(statement.get(), index++, value.data(), value.size(), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
  }
  if (sqlite3_step(statement.get()) != SQLITE_DONE) {
    throw std::runtime_error(store::database_error(db));
  }
  sqlite3_reset(statement.get());
}

// The rows in one transaction, each statement prepared once.
void insert(sqlite3* db, const Rows& rows) {
  checked(store::exec(db, "BEGIN"));
  const auto tag = checked(store::prepare(db, "INSERT INTO tags VALUES (?1, ?2, '#3B82F6')"));
  for (int t = 0; t < rows.tags; ++t) {
    run(db, tag, {"t" + std::to_string(t), "标签 " + std::to_string(t % rows.names)});
  }
  const auto prompt = checked(store::prepare(
      db,
      "INSERT INTO prompts (id, title, content, created_at, updated_at)"
      " VALUES (?1, ?1, 'content', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z')"));
  for (int p = 0; p < rows.prompts; ++p) {
    run(db, prompt, {"p" + std::to_string(p)});
  }
  const auto link = checked(store::prepare(db, "INSERT INTO prompt_tags VALUES (?1, ?2)"));
  for (const auto& [p, t] : rows.links) {
    run(db, link, {"p" + std::to_string(p), "t" + std::to_string(t)});
  }
  checked(store::exec(db, "COMMIT"));
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Migration(benchmark::State& state) {
  const Rows rows(static_cast<int>(state.range(0)));
  const Folder folder;
  for (auto _ : state) {
    const auto db = library_before_unique_names(folder.path() / "quillory.db");
    insert(db.get(), rows);
    const auto start = std::chrono::steady_clock::now();
    checked(store::apply_migrations(db.get(), store::migrations()));
    state.SetIterationTime(seconds_since(start));
  }
}

void BM_Insert(benchmark::State& state) {
  const Rows rows(static_cast<int>(state.range(0)));
  const Folder folder;
  for (auto _ : state) {
    const auto db = library_before_unique_names(folder.path() / "quillory.db");
    const auto start = std::chrono::steady_clock::now();
    insert(db.get(), rows);
    state.SetIterationTime(seconds_since(start));
  }
}

#define QUILLORY_TIMED(function)      \
  BENCHMARK(function)                 \
      ->Arg(10'000)                   \
      ->Arg(20'000)                   \
      ->Unit(benchmark::kMillisecond) \
      ->Iterations(1)                 \
      ->Repetitions(kRepetitions)     \
      ->DisplayAggregatesOnly()       \
      ->UseManualTime()
QUILLORY_TIMED(BM_Migration);
QUILLORY_TIMED(BM_Insert);

// The console output, then one line per size: the migration's median beside the insert's.
class ComparisonReporter : public quillory::bench::MedianReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* size : {"10000", "20000"}) {
      const auto migration = medians_.find(std::string("BM_Migration/") + size);
      const auto insert = medians_.find(std::string("BM_Insert/") + size);
      if (migration != medians_.end() && insert != medians_.end()) {
        std::printf(
            "%s tags: migration %.1f ms, insert of the same rows %.1f ms, ratio %.2f "
            "(medians of %lld runs)\n",
            size, migration->second, insert->second, migration->second / insert->second,
            static_cast<long long>(repetitions_));
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!quillory::bench::initialize_interleaved(argc, argv)) {
    return 1;
  }
  quillory::bench::describe_machine();
  benchmark::AddCustomContext("library", "N tags over N/2 names, N/2 prompts, 2.5 N links");
  ComparisonReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
