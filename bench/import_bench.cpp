// The import of a library document beside its floor: the same rows inserted in one transaction
// through the SQLite C API. Each run starts from a fresh library file, made as the program makes
// it; only the import, or the inserts and their commit, are timed.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/tag_colors.h"
#include "interleaved.h"
#include "library/exchange.h"
#include "library/library_file.h"

namespace {

using namespace quillory;

constexpr int kPrompts = 50'000;
constexpr int kTagsOfOnePrompt = 100'000;
constexpr int kTags = 30;
constexpr int kTagsPerPrompt = 3;
constexpr int kRepetitions = 5;
constexpr std::string_view kTime = "2026-01-02T03:04:05.678Z";
constexpr std::string_view kUsedTime = "2026-01-02 03:04:05";

template <class T>
T checked(Result<T> answer) {
  if (!answer) {
    throw std::runtime_error(answer.error());
  }
  return std::move(answer).value();
}

// Pieces of prompts as people write them: Chinese and English, with line breaks and quotes.
constexpr std::array<std::string_view, 6> kPieces = {
    "你是一位经验丰富的产品经理，请帮我梳理下面这个需求。",
    "Rewrite the following paragraph in a friendly, concise tone. ",
    "请把下面的文字翻译成英文，保持原有的语气和格式。\n",
    "Answer as JSON: {\"title\": \"...\", \"tags\": [\"...\"]}\n",
    "如果信息不足，请先提出澄清问题，不要直接给出答案。",
    "Context: {{context}}\nQuestion: {{question}}\n",
};

std::string random_text(std::minstd_rand& random, std::size_t pieces) {
  std::string text;
  for (std::size_t i = 0; i < pieces; ++i) {
    text += kPieces[random() % kPieces.size()];
  }
  return text;
}

// The rows an import writes, with the ids it would give them.
struct Rows {
  struct Tag {
    std::string id, name;
  };
  struct Prompt {
    std::string id, title, content;
  };
  std::vector<Tag> tags;
  std::vector<Prompt> prompts;
  std::vector<std::pair<std::string, std::string>> links;  // prompt id, tag id
};

// Ids as long as the page's (UUID text), distinct for each n.
std::string id_of(char kind, int n) {
  char text[40];
  std::snprintf(text, sizeof text, "0190a000-0000-7000-8000-%c%011d", kind, n);
  return text;
}

Rows prompts_with_tags(int count) {
  std::minstd_rand random(7);
  Rows rows;
  for (int t = 0; t < kTags; ++t) {
    rows.tags.push_back({id_of('t', t), "标签 tag " + std::to_string(t)});
  }
  for (int p = 0; p < count; ++p) {
    const auto id = id_of('p', p);
    rows.prompts.push_back(
        {id, "提示词 " + std::to_string(p), random_text(random, 4 + random() % 6)});
    for (int k = 0; k < kTagsPerPrompt; ++k) {
      rows.links.emplace_back(id, rows.tags[static_cast<std::size_t>((p + k * 7) % kTags)].id);
    }
  }
  return rows;
}

Rows one_prompt_with_tags(int count) {
  Rows rows;
  rows.prompts.push_back({id_of('p', 0), "多标签", "一条带许多标签的提示词"});
  for (int t = 0; t < count; ++t) {
    rows.tags.push_back({id_of('t', t), "标签 " + std::to_string(t)});
    rows.links.emplace_back(rows.prompts[0].id, rows.tags.back().id);
  }
  return rows;
}

// The prompts as a person writes a list by hand: no ids, tags by name.
std::string hand_written(const Rows& rows) {
  std::map<std::string, std::string> names;
  for (const auto& tag : rows.tags) {
    names[tag.id] = tag.name;
  }
  std::map<std::string, Json> tags_of;
  for (const auto& [prompt, tag] : rows.links) {
    tags_of[prompt].push_back(names[tag]);
  }
  Json list = Json::array();
  for (const auto& prompt : rows.prompts) {
    list.push_back({{"title", prompt.title},
                    {"content", prompt.content},
                    {"tags", tags_of[prompt.id].is_null() ? Json::array() : tags_of[prompt.id]}});
  }
  return list.dump();
}

// The prompts as the program exports them: ids, times and tags.
std::string exported(const Rows& rows) {
  std::string text = hand_written(rows);
  Json prompts = Json::parse(text);
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    prompts[i]["id"] = rows.prompts[i].id;
    prompts[i]["favorite"] = i % 5 == 0;
    prompts[i]["created_at"] = kTime;
    prompts[i]["updated_at"] = kTime;
    prompts[i]["last_used_at"] = kUsedTime;
  }
  Json tags = Json::array();
  for (const auto& tag : rows.tags) {
    tags.push_back({{"id", tag.id}, {"name", tag.name}, {"color", "#3B82F6"}});
  }
  return Json{{"format", library::kFormatName},
              {"version", library::kFormatVersion},
              {"tags", std::move(tags)},
              {"prompts", std::move(prompts)}}
      .dump();
}

std::filesystem::path& folder() {
  static std::filesystem::path path;
  return path;
}

// A fresh library file, opened as the program opens it, removed with its companions after.
class FreshLibrary {
 public:
  FreshLibrary() : file_(folder() / "quillory.db"), db_(checked(library::open_library(file_))) {}
  ~FreshLibrary() {
    db_ = store::Connection();
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(file_.string() + suffix);
    }
  }
  FreshLibrary(const FreshLibrary&) = delete;
  FreshLibrary& operator=(const FreshLibrary&) = delete;

  sqlite3* db() const { return db_.get(); }

 private:
  std::filesystem::path file_;
  store::Connection db_;
};

enum class Case { HandWritten, HandWrittenAgain, Exported, ManyTags };

struct Prepared {
  Rows rows;
  std::string document;
};

// Made once per case and size, outside the timings.
const Prepared& prepared(Case which, int count) {
  static std::map<std::pair<Case, int>, Prepared> made;
  auto found = made.find({which, count});
  if (found == made.end()) {
    Prepared item;
    item.rows = which == Case::ManyTags ? one_prompt_with_tags(count) : prompts_with_tags(count);
    item.document = which == Case::Exported ? exported(item.rows) : hand_written(item.rows);
    found = made.emplace(std::pair{which, count}, std::move(item)).first;
  }
  return found->second;
}

void BM_Import(benchmark::State& state, Case which) {
  const auto& [rows, document] = prepared(which, static_cast<int>(state.range(0)));
  const auto now = std::chrono::system_clock::now();
  library::ImportCounts counts;
  for (auto _ : state) {
    state.PauseTiming();
    {
      FreshLibrary library;
      if (which == Case::HandWrittenAgain) {
        checked(library::import_text(library.db(), document, now));
      }
      state.ResumeTiming();
      counts = checked(library::import_text(library.db(), document, now));
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  const bool again = which == Case::HandWrittenAgain;
  if (counts.added != (again ? 0 : static_cast<int>(rows.prompts.size())) ||
      counts.unchanged != (again ? static_cast<int>(rows.prompts.size()) : 0)) {
    state.SkipWithError("the import did not add or match every prompt");
  }
}

sqlite3_stmt* prepared_statement(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
      SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  return statement;
}

void bind_text(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void step(sqlite3* db, sqlite3_stmt* statement) {
  if (sqlite3_step(statement) != SQLITE_DONE) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  sqlite3_reset(statement);
}

// The floor: the same rows, each statement prepared once, in one transaction.
void insert_rows(sqlite3* db, const Rows& rows) {
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_stmt* tag =
      prepared_statement(db, "INSERT INTO tags (id, name, color) VALUES (?1, ?2, ?3)");
  sqlite3_stmt* prompt = prepared_statement(
      db,
      "INSERT INTO prompts (id, title, content, is_favorite, created_at, updated_at,"
      " last_used_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  sqlite3_stmt* link =
      prepared_statement(db, "INSERT INTO prompt_tags (prompt_id, tag_id) VALUES (?1, ?2)");
  for (const auto& row : rows.tags) {
    bind_text(tag, 1, row.id);
    bind_text(tag, 2, row.name);
    bind_text(tag, 3, bridge::kEditorPalette.front());
    step(db, tag);
  }
  for (const auto& row : rows.prompts) {
    bind_text(prompt, 1, row.id);
    bind_text(prompt, 2, row.title);
    bind_text(prompt, 3, row.content);
    sqlite3_bind_int64(prompt, 4, 0);
    bind_text(prompt, 5, kTime);
    bind_text(prompt, 6, kTime);
    bind_text(prompt, 7, kUsedTime);
    step(db, prompt);
  }
  for (const auto& [prompt_id, tag_id] : rows.links) {
    bind_text(link, 1, prompt_id);
    bind_text(link, 2, tag_id);
    step(db, link);
  }
  for (auto* statement : {tag, prompt, link}) {
    sqlite3_finalize(statement);
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
}

void BM_CApiInsert(benchmark::State& state, Case which) {
  const auto& rows = prepared(which, static_cast<int>(state.range(0))).rows;
  for (auto _ : state) {
    state.PauseTiming();
    {
      FreshLibrary library;
      state.ResumeTiming();
      insert_rows(library.db(), rows);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}

// Each import beside its floor, at a quarter, half and all of the size: the ratio stays flat when
// the time grows in proportion to the count.
#define QUILLORY_COMPARED(name, which, size)    \
  BENCHMARK_CAPTURE(BM_Import, name, which)     \
      ->Arg(size / 4)                           \
      ->Arg(size / 2)                           \
      ->Arg(size)                               \
      ->Unit(benchmark::kMillisecond)           \
      ->Iterations(1)                           \
      ->DisplayAggregatesOnly()                 \
      ->UseRealTime();                          \
  BENCHMARK_CAPTURE(BM_CApiInsert, name, which) \
      ->Arg(size / 4)                           \
      ->Arg(size / 2)                           \
      ->Arg(size)                               \
      ->Unit(benchmark::kMillisecond)           \
      ->Iterations(1)                           \
      ->DisplayAggregatesOnly()                 \
      ->UseRealTime()
QUILLORY_COMPARED(hand_written, Case::HandWritten, kPrompts);
QUILLORY_COMPARED(hand_written_again, Case::HandWrittenAgain, kPrompts);
QUILLORY_COMPARED(exported, Case::Exported, kPrompts);
QUILLORY_COMPARED(many_tags, Case::ManyTags, kTagsOfOnePrompt);

// The console output, then one line per case and size: the import's median, the floor's, ratio.
class ComparisonReporter : public quillory::bench::MedianReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, import] : medians_) {
      if (!name.starts_with("BM_Import/")) {
        continue;
      }
      const std::string run = name.substr(name.find('/') + 1);
      if (const auto floor = medians_.find("BM_CApiInsert/" + run); floor != medians_.end()) {
        std::printf("%s: import %.1f ms, C API insert %.1f ms, ratio %.2f (medians of %lld runs)\n",
                    run.c_str(), import, floor->second, import / floor->second,
                    static_cast<long long>(repetitions_));
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!quillory::bench::initialize_interleaved(
          argc, argv, {"--benchmark_repetitions=" + std::to_string(kRepetitions)})) {
    return 1;
  }
  quillory::bench::describe_machine();
  std::string name = (std::filesystem::temp_directory_path() / "quillory-bench-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  folder() = name;
  ComparisonReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(folder());
  return 0;
}
