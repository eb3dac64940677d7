// Store round trips per second on a library of 10,000 prompts with 3 tags each: in process and
// through the store harness's line protocol (what the page's data-layer tests use).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string_view>

#include "harness_process.h"
#include "interleaved.h"
#include "shell/router.h"
#include "store/migrations.h"
#include "store/sql_store.h"

namespace {

using namespace quillory;

constexpr int kPrompts = 10'000;
constexpr int kTags = 30;
constexpr int kTagsPerPrompt = 3;
const std::string kDb(store::kDatabase);

constexpr const char* kSelectTags =
    "SELECT t.id, t.name, t.color FROM tags t JOIN prompt_tags pt ON t.id = pt.tag_id "
    "WHERE pt.prompt_id = $1";
constexpr const char* kToggleFavorite = "UPDATE prompts SET is_favorite = $1 WHERE id = $2";
// The page's reads of the whole library: every prompt, then the tags of all of them at once.
constexpr const char* kFullList = "SELECT * FROM prompts ORDER BY updated_at DESC";
constexpr const char* kAllTags =
    "SELECT pt.prompt_id, t.id, t.name, t.color FROM prompt_tags pt JOIN tags t ON t.id = "
    "pt.tag_id";

template <class T>
T checked(Result<T> answer) {
  if (!answer) {
    throw std::runtime_error(answer.error());
  }
  return std::move(answer).value();
}

std::string prompt_id(int n) {
  return "p" + std::to_string(n);
}

std::string random_prompt(std::minstd_rand& random) {
  return prompt_id(static_cast<int>(random() % kPrompts));
}

int random_flag(std::minstd_rand& random) {
  return static_cast<int>(random() % 2);
}

// Pieces of prompts as people write them: Chinese and English, with line breaks and quotes.
constexpr std::array<std::string_view, 10> kPieces = {
    "你是一位经验丰富的产品经理，请帮我梳理下面这个需求。",
    "Rewrite the following paragraph in a friendly, concise tone. ",
    "请把下面的文字翻译成英文，保持原有的语气和格式。\n",
    "Explain the code step by step, then list possible bugs. ",
    "总结这篇文章的要点，列出三条结论，每条不超过二十个字。",
    "Answer as JSON: {\"title\": \"...\", \"tags\": [\"...\"]}\n",
    "目标读者是刚入门的开发者，避免使用过多术语。",
    "Use bullet points and keep it under 200 words.\n\n",
    "如果信息不足，请先提出澄清问题，不要直接给出答案。",
    "Context: {{context}}\nQuestion: {{question}}\n",
};

// Pieces drawn at random up to `length` characters (code points).
std::string random_text(std::minstd_rand& random, std::size_t length) {
  std::string text;
  std::size_t characters = 0;
  while (characters < length) {
    const auto piece = kPieces[random() % kPieces.size()];
    for (std::size_t i = 0; i < piece.size() && characters < length;) {
      std::size_t end = i + 1;
      while (end < piece.size() && (static_cast<unsigned char>(piece[end]) & 0xC0) == 0x80) {
        ++end;
      }
      text.append(piece.substr(i, end - i));
      ++characters;
      i = end;
    }
  }
  return text;
}

// Distinct times a minute apart, in a shuffled order so that sorting by them does real work.
std::string timestamp(int minute) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "2024-%02d-%02dT%02d:%02d:00.000Z", 1 + minute / 40320,
                1 + minute / 1440 % 28, minute / 60 % 24, minute % 60);
  return text.data();
}

struct Library {
  std::filesystem::path dir;
  std::unique_ptr<store::SqlStore> store;
};

Library& library() {
  static Library instance;
  return instance;
}

std::filesystem::path library_file() {
  return library().dir / kDb.substr(kDb.find(':') + 1);
}

void build_library() {
  std::string name = (std::filesystem::temp_directory_path() / "quillory-bench-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  Library& lib = library();
  lib.dir = name;
  lib.store = std::make_unique<store::SqlStore>(
      [dir = lib.dir]() -> Result<std::filesystem::path> { return dir; },
      store::MigrationRegistry{{kDb, store::migrations()}});
  checked(lib.store->load(kDb));

  std::minstd_rand random(7);
  std::vector<int> minutes(kPrompts);
  std::iota(minutes.begin(), minutes.end(), 0);
  std::shuffle(minutes.begin(), minutes.end(), random);
  std::vector<store::BatchStatement> rows;
  for (int t = 0; t < kTags; ++t) {
    rows.push_back({"INSERT INTO tags VALUES ($1, $2, '#3B82F6')",
                    {"t" + std::to_string(t), "标签 tag " + std::to_string(t)}});
  }
  for (int p = 0; p < kPrompts; ++p) {
    const auto created = timestamp(p);
    rows.push_back(
        {"INSERT INTO prompts (id, title, content, is_favorite, created_at, updated_at) "
         "VALUES ($1, $2, $3, $4, $5, $6)",
         {prompt_id(p), random_text(random, 8 + random() % 17) + " " + std::to_string(p),
          random_text(random, 150 + random() % 251), p % 5 == 0 ? 1 : 0, created,
          timestamp(kPrompts + minutes[static_cast<std::size_t>(p)])}});
    for (int k = 0; k < kTagsPerPrompt; ++k) {
      rows.push_back({"INSERT INTO prompt_tags VALUES ($1, $2)",
                      {prompt_id(p), "t" + std::to_string((p + k * 7) % kTags)}});
    }
  }
  checked(lib.store->batch(kDb, rows));
}

void report_round_trips(benchmark::State& state) {
  state.counters["round_trips_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_InProcessSelect(benchmark::State& state) {
  std::minstd_rand random(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        checked(library().store->select(kDb, kSelectTags, {random_prompt(random)})));
  }
  report_round_trips(state);
}

void BM_InProcessExecute(benchmark::State& state) {
  std::minstd_rand random(2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(checked(library().store->execute(
        kDb, kToggleFavorite, {random_flag(random), random_prompt(random)})));
  }
  report_round_trips(state);
}

Json request(int id, const char* command, const char* query, Json values) {
  return {{"id", id},
          {"cmd", command},
          {"args", {{"db", kDb}, {"query", query}, {"values", std::move(values)}}}};
}

// One request at a time, each answered before the next is sent: the page's own pattern.
void harness_round_trips(benchmark::State& state, const char* command, const char* query,
                         const std::function<Json(std::minstd_rand&)>& values) {
  harness::HarnessProcess harness(library().dir);
  if (!harness.call({{"id", 0}, {"cmd", "sql.load"}, {"args", {{"db", kDb}}}}).contains("ok")) {
    state.SkipWithError("the harness could not load the library");
    return;
  }
  std::minstd_rand random(3);
  int id = 0;
  for (auto _ : state) {
    const auto answer = harness.call(request(++id, command, query, values(random)));
    if (!answer.contains("ok")) {
      state.SkipWithError(answer.dump().c_str());
      break;
    }
  }
  report_round_trips(state);
  static_cast<void>(harness.finish());
}

void BM_HarnessSelect(benchmark::State& state) {
  harness_round_trips(state, "sql.select", kSelectTags, [](std::minstd_rand& random) {
    return Json::array({random_prompt(random)});
  });
}

void BM_HarnessExecute(benchmark::State& state) {
  harness_round_trips(state, "sql.execute", kToggleFavorite, [](std::minstd_rand& random) {
    return Json::array({random_flag(random), random_prompt(random)});
  });
}

// The text the page receives for a select: the answer in its envelope, as the bridge writes it.
std::string page_answer(const char* query) {
  return shell::answer_envelope("{", checked(library().store->select(kDb, query, Json::array())));
}

void BM_StoreRead(benchmark::State& state, const char* query) {
  std::size_t size = 0;
  for (auto _ : state) {
    size = page_answer(query).size();
    benchmark::DoNotOptimize(size);
  }
  state.counters["answer_bytes"] = static_cast<double>(size);
}

// The least any reader of these rows must pay: the statement prepared once on a connection opened
// like the store's, every row stepped and every value fetched, folded into a sum that is used.
class CApiReader {
 public:
  explicit CApiReader(const char* query) {
    if (sqlite3_open_v2(library_file().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(db_, query, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) !=
            SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
  }
  ~CApiReader() {
    sqlite3_finalize(statement_);
    sqlite3_close_v2(db_);
  }
  CApiReader(const CApiReader&) = delete;
  CApiReader& operator=(const CApiReader&) = delete;

  std::uint64_t read_all() {
    std::uint64_t sum = 0;
    const int columns = sqlite3_column_count(statement_);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement_)) == SQLITE_ROW) {
      for (int column = 0; column < columns; ++column) {
        sum += value_of(column);
      }
    }
    sqlite3_reset(statement_);
    if (rc != SQLITE_DONE) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
    return sum;
  }

 private:
  // The text's or blob's length and first byte stand for it: fetching it is the cost counted.
  std::uint64_t value_of(int column) {
    switch (sqlite3_column_type(statement_, column)) {
      case SQLITE_INTEGER:
        return static_cast<std::uint64_t>(sqlite3_column_int64(statement_, column));
      case SQLITE_FLOAT:
        return std::bit_cast<std::uint64_t>(sqlite3_column_double(statement_, column));
      case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_column_text(statement_, column);
        const auto size = static_cast<std::uint64_t>(sqlite3_column_bytes(statement_, column));
        return size + (size > 0 ? text[0] : 0U);
      }
      case SQLITE_BLOB: {
        const auto* bytes =
            static_cast<const unsigned char*>(sqlite3_column_blob(statement_, column));
        const auto size = static_cast<std::uint64_t>(sqlite3_column_bytes(statement_, column));
        return size + (size > 0 ? bytes[0] : 0U);
      }
      default:
        return 1;
    }
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

void BM_CApiFloor(benchmark::State& state, const char* query) {
  CApiReader reader(query);
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.read_all());
  }
}

// Real time: a harness round trip is mostly spent in the other process.
BENCHMARK(BM_InProcessSelect)->UseRealTime();
BENCHMARK(BM_InProcessExecute)->UseRealTime();
BENCHMARK(BM_HarnessSelect)->UseRealTime();
BENCHMARK(BM_HarnessExecute)->UseRealTime();

// Each read beside its floor; the summary compares their medians.
constexpr int kComparisonRepetitions = 9;
#define QUILLORY_COMPARED(function, name, query) \
  BENCHMARK_CAPTURE(function, name, query)       \
      ->Unit(benchmark::kMillisecond)            \
      ->Repetitions(kComparisonRepetitions)      \
      ->DisplayAggregatesOnly()                  \
      ->UseRealTime()
QUILLORY_COMPARED(BM_StoreRead, full_list, kFullList);
QUILLORY_COMPARED(BM_CApiFloor, full_list, kFullList);
QUILLORY_COMPARED(BM_StoreRead, all_tags, kAllTags);
QUILLORY_COMPARED(BM_CApiFloor, all_tags, kAllTags);

// The console output, then one line per read: its median through the store, the floor's, ratio.
class ComparisonReporter : public quillory::bench::MedianReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, label] :
         {std::pair{"full_list", "full list"}, std::pair{"all_tags", "all tags"}}) {
      const auto store = medians_.find(std::string("BM_StoreRead/") + name);
      const auto floor = medians_.find(std::string("BM_CApiFloor/") + name);
      if (store != medians_.end() && floor != medians_.end()) {
        std::printf("%s: store %.2f ms, C API floor %.2f ms, ratio %.2f (medians of %lld runs)\n",
                    label, store->second, floor->second, store->second / floor->second,
                    static_cast<long long>(repetitions_));
      }
    }
  }
};

void describe_library() {
  benchmark::AddCustomContext("library", std::to_string(kPrompts) + " prompts, " +
                                             std::to_string(kTagsPerPrompt) + " tags each");
}

}  // namespace

int main(int argc, char** argv) {
  if (!quillory::bench::initialize_interleaved(argc, argv)) {
    return 1;
  }
  quillory::bench::describe_machine();
  describe_library();
  build_library();
  ComparisonReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  library().store.reset();
  std::filesystem::remove_all(library().dir);
  return 0;
}
