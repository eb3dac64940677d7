// Store round trips per second on a library of 10,000 prompts with 3 tags each: in process and
// through the store harness's line protocol (what the page's data-layer tests use).

#include <benchmark/benchmark.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "harness_process.h"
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

Json checked(Result<Json> answer) {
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

struct Library {
  std::filesystem::path dir;
  std::unique_ptr<store::SqlStore> store;
};

Library& library() {
  static Library instance;
  return instance;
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

  std::vector<store::BatchStatement> rows;
  for (int t = 0; t < kTags; ++t) {
    rows.push_back({"INSERT INTO tags VALUES ($1, $2, '#3B82F6')",
                    {"t" + std::to_string(t), "tag " + std::to_string(t)}});
  }
  for (int p = 0; p < kPrompts; ++p) {
    rows.push_back(
        {"INSERT INTO prompts (id, title, content, is_favorite, created_at, updated_at) "
         "VALUES ($1, $2, $3, 0, '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z')",
         {prompt_id(p), "title " + std::to_string(p), std::string(400, 'x')}});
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

// Real time: a harness round trip is mostly spent in the other process.
BENCHMARK(BM_InProcessSelect)->UseRealTime();
BENCHMARK(BM_InProcessExecute)->UseRealTime();
BENCHMARK(BM_HarnessSelect)->UseRealTime();
BENCHMARK(BM_HarnessExecute)->UseRealTime();

std::string cpu_model() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.starts_with("model name")) {
      return line.substr(line.find(':') + 2);
    }
  }
  return "unknown";
}

void describe_machine() {
  utsname system{};
  uname(&system);
  benchmark::AddCustomContext("cpu_model", cpu_model());
  benchmark::AddCustomContext("kernel", std::string(system.sysname) + " " + system.release);
  benchmark::AddCustomContext("sqlite", sqlite3_libversion());
  benchmark::AddCustomContext("library", std::to_string(kPrompts) + " prompts, " +
                                             std::to_string(kTagsPerPrompt) + " tags each");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  describe_machine();
  build_library();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  library().store.reset();
  std::filesystem::remove_all(library().dir);
  return 0;
}
