#include "store/sql_store.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

#include "store/store_test_support.h"

namespace quillory::store {
namespace {

using testing::fixed_dir;
using testing::ok;
using testing::program_migrations;
using testing::rows_of;
using testing::TempDir;

const std::string kDb = "sqlite:quillory.db";

constexpr const char* kInsertPrompt =
    "INSERT INTO prompts (id, title, content, is_favorite, created_at, updated_at) "
    "VALUES ($1, $2, 'body', $3, '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z')";

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ok(store.load(kDb)); }

  Json select(const std::string& query, const Json& values = Json::array()) {
    return testing::json_of(ok(store.select(kDb, query, values)));
  }
  Json execute(const std::string& query, const Json& values = Json::array()) {
    return ok(store.execute(kDb, query, values));
  }
  template <class T>
  std::string error_of(const Result<T>& answer) {
    EXPECT_FALSE(answer) << "unexpected success";
    return answer ? std::string{} : answer.error();
  }
  std::filesystem::path file() const { return dir.path() / "quillory.db"; }

  TempDir dir;
  SqlStore store{fixed_dir(dir.path()), program_migrations()};
};

TEST_F(StoreTest, ExecuteAnswersRowsAffectedAndTheInsertIdOfThisCallOnly) {
  EXPECT_EQ(execute("INSERT INTO tags VALUES ('a', 'x', '#000000'), ('b', 'y', '#000000')"),
            Json::parse("[2, 2]"));
  EXPECT_EQ(execute("UPDATE tags SET color = '#FFFFFF'"), Json::parse("[2, 0]"));
  // No earlier statement's count or rowid leaks into an answer.
  EXPECT_EQ(execute("SELECT * FROM tags"), Json::parse("[0, 0]"));
  EXPECT_EQ(execute("DELETE FROM tags WHERE id = $1", {"a"}), Json::parse("[1, 0]"));
}

TEST_F(StoreTest, ValuesBindByPositionAndKind) {
  struct Case {
    Json values;
    Json expected;  // {"v": value read back, "kind": its storage class}
  };
  const Case cases[] = {
      {Json::array({1}), {{"v", 1}, {"kind", "integer"}}},
      {Json::array({-7}), {{"v", -7}, {"kind", "integer"}}},
      {Json::parse("[9007199254740993]"), {{"v", 9007199254740993}, {"kind", "integer"}}},
      {Json::parse("[9223372036854775807]"), {{"v", INT64_MAX}, {"kind", "integer"}}},
      {Json::parse("[18446744073709551615]"), {{"v", 18446744073709551615.0}, {"kind", "real"}}},
      {Json::array({1.5}), {{"v", 1.5}, {"kind", "real"}}},
      {Json::parse("[2.0]"), {{"v", 2.0}, {"kind", "real"}}},
      {Json::array({"text"}), {{"v", "text"}, {"kind", "text"}}},
      {Json::array({nullptr}), {{"v", nullptr}, {"kind", "null"}}},
      {Json::array(), {{"v", nullptr}, {"kind", "null"}}},
      {Json::parse(R"([{"b": 1, "a": [true]}])"),
       {{"v", R"({"b":1,"a":[true]})"}, {"kind", "text"}}},
      {Json::array({true}), {{"v", "true"}, {"kind", "text"}}},
  };
  for (const auto& c : cases) {
    const auto rows = select("SELECT $1 AS v, typeof($1) AS kind", c.values);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], c.expected) << "values " << c.values.dump();
  }
}

TEST_F(StoreTest, DollarNumbersTakeTheirValueWhateverTheOrderOfAppearance) {
  EXPECT_EQ(select("SELECT $3 AS third, $1 AS first, $1 || $2 AS both", {"a", "b", "c"}),
            Json::parse(R"([{"third":"c","first":"a","both":"ab"}])"));
  EXPECT_EQ(error_of(store.select(kDb, "SELECT :name", Json::array({1}))),
            "query parameter :name is not of the form $N");
}

TEST_F(StoreTest, IntegersInTextColumnsAreStoredAndFoundExactly) {
  execute("INSERT INTO tags VALUES ($1, $2, '#000000')", {7, 9007199254740993});
  EXPECT_EQ(select("SELECT id, name FROM tags"),
            Json::parse(R"([{"id":"7","name":"9007199254740993"}])"));
  EXPECT_EQ(select("SELECT id FROM tags WHERE id = $1", {"7"}).size(), 1u);
  EXPECT_EQ(select("SELECT id FROM tags WHERE id = $1", {7}).size(), 1u);
}

TEST_F(StoreTest, IntegerColumnStoresWholeNumbersAsIntegers) {
  execute(kInsertPrompt, {"p1", "whole", 1});
  execute(kInsertPrompt, {"p2", "fraction", 1.5});

  EXPECT_EQ(select("SELECT is_favorite, typeof(is_favorite) AS kind FROM prompts ORDER BY id"),
            Json::parse(R"([{"is_favorite":1,"kind":"integer"},
                            {"is_favorite":1.5,"kind":"real"}])"));
  EXPECT_TRUE(select("SELECT is_favorite FROM prompts WHERE id = 'p1'")[0]["is_favorite"]
                  .is_number_integer());
}

TEST_F(StoreTest, RowsAreObjectsInColumnOrderWithValuesByStorageClass) {
  const auto rows =
      ok(store.select(kDb, "SELECT 7 AS i, 2.5 AS r, 'x' AS t, x'00ff10' AS b, NULL AS n", {}));
  EXPECT_EQ(rows.text, R"([{"i":7,"r":2.5,"t":"x","b":[0,255,16],"n":null}])");
}

TEST_F(StoreTest, NewPromptGetsItsInsertionTimeAsLastUse) {
  execute(kInsertPrompt, {"p1", "t", 0});
  const auto last_used = select("SELECT last_used_at FROM prompts")[0]["last_used_at"];
  EXPECT_TRUE(std::regex_match(last_used.get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
      << last_used;
}

TEST_F(StoreTest, LinksFollowTheirPromptsAndTags) {
  execute(kInsertPrompt, {"p1", "one", 0});
  execute(kInsertPrompt, {"p2", "two", 0});
  execute("INSERT INTO tags VALUES ('t1', 'one', '#111111'), ('t2', 'two', '#222222')");
  execute("INSERT INTO prompt_tags VALUES ('p1', 't1'), ('p1', 't2'), ('p2', 't1')");

  EXPECT_EQ(error_of(store.execute(kDb, "INSERT INTO prompt_tags VALUES ('p1', 'gone')", {})),
            "error returned from database: (code: 787) FOREIGN KEY constraint failed");
  EXPECT_EQ(error_of(store.execute(kDb, "INSERT INTO prompt_tags VALUES ('p2', 't1')", {})),
            "error returned from database: (code: 1555) UNIQUE constraint failed: "
            "prompt_tags.prompt_id, prompt_tags.tag_id");

  execute("DELETE FROM prompts WHERE id = 'p1'");
  EXPECT_EQ(select("SELECT * FROM prompt_tags"),
            Json::parse(R"([{"prompt_id":"p2","tag_id":"t1"}])"));
  execute("DELETE FROM tags WHERE id = 't1'");
  EXPECT_TRUE(select("SELECT * FROM prompt_tags").empty());
}

TEST_F(StoreTest, SqlErrorsCarryTheExtendedCodeAndMessage) {
  EXPECT_EQ(error_of(store.select(kDb, "SELEC 1", {})),
            "error returned from database: (code: 1) near \"SELEC\": syntax error");
  EXPECT_EQ(error_of(store.execute(kDb, "INSERT INTO tags (id) VALUES ('x')", {})),
            "error returned from database: (code: 1299) NOT NULL constraint failed: tags.name");
}

TEST_F(StoreTest, CallsNeverShareATransaction) {
  execute("BEGIN");
  execute("INSERT INTO tags VALUES ('t1', 'n', '#000000')");
  // Seen from a connection of its own, so the insert was committed on its own.
  EXPECT_EQ(rows_of(file(), "SELECT id FROM tags"), Json::parse(R"([{"id":"t1"}])"));
}

TEST_F(StoreTest, BatchAppliesAllStatementsOrNone) {
  const std::vector<BatchStatement> saved = {
      {kInsertPrompt, {"p1", "t", 0}},
      {"INSERT INTO tags VALUES ($1, $2, $3)", {"t1", "n", "#000000"}},
      {"INSERT INTO prompt_tags VALUES ($1, $2)", {"p1", "t1"}},
  };
  EXPECT_EQ(ok(store.batch(kDb, saved)), Json::parse("[[1, 1], [1, 1], [1, 1]]"));

  const std::vector<BatchStatement> broken = {
      {kInsertPrompt, {"p2", "t", 0}},
      {"INSERT INTO prompt_tags VALUES ($1, $2)", {"p2", "missing"}},
  };
  EXPECT_EQ(error_of(store.batch(kDb, broken)),
            "error returned from database: (code: 787) FOREIGN KEY constraint failed");
  // A statement may not end the transaction early and leave earlier ones committed.
  const std::vector<BatchStatement> escaping = {
      {kInsertPrompt, {"p3", "t", 0}},
      {"COMMIT", {}},
  };
  EXPECT_EQ(error_of(store.batch(kDb, escaping)),
            "error returned from database: (code: 23) not authorized: transaction control is not "
            "allowed inside a batch");

  EXPECT_EQ(rows_of(file(), "SELECT id FROM prompts"), Json::parse(R"([{"id":"p1"}])"));
  EXPECT_EQ(select("SELECT count(*) AS n FROM prompt_tags"), Json::parse(R"([{"n":1}])"));
}

TEST_F(StoreTest, BatchRefusesTransactionControlThatRanBeforeOutsideABatch) {
  for (const char* control : {"COMMIT", "END", "ROLLBACK", "BEGIN"}) {
    // Run alone first, so the connection has already prepared it without the batch's checks.
    static_cast<void>(store.execute(kDb, control, {}));
    const std::vector<BatchStatement> escaping = {
        {kInsertPrompt, {"p1", "t", 0}},
        {control, {}},
        {kInsertPrompt, {"p2", "t", 0}},
    };
    EXPECT_EQ(error_of(store.batch(kDb, escaping)),
              "error returned from database: (code: 23) not authorized: transaction control is "
              "not allowed inside a batch")
        << control;
    EXPECT_TRUE(rows_of(file(), "SELECT id FROM prompts").empty()) << control;
  }
}

TEST_F(StoreTest, StatementsCannotReachOtherFilesOrChangeConnectionSettings) {
  const auto outside = dir.path() / "outside.db";
  const auto existing = dir.path() / "existing.db";
  {
    auto made = open_connection(existing, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(made) << made.error();
    ASSERT_TRUE(exec(made.value().get(), "CREATE TABLE secret (x)"));
  }
  // SQLite's own text: checked while the statement is prepared, or, for VACUUM, while it runs.
  const std::string prepared = "error returned from database: (code: 23) not authorized: ";
  const std::string ran = "error returned from database: (code: 23) authorization denied: ";
  const std::pair<std::string, std::string> cases[] = {
      {"VACUUM INTO '" + outside.string() + "'", ran + "ATTACH and VACUUM are not allowed"},
      {"VACUUM", ran + "ATTACH and VACUUM are not allowed"},
      {"ATTACH '" + existing.string() + "' AS other",
       prepared + "ATTACH and VACUUM are not allowed"},
      {"DETACH main", prepared + "DETACH is not allowed"},
      {"PRAGMA foreign_keys = OFF", prepared + "PRAGMA foreign_keys may only be read"},
      {"PRAGMA foreign_keys = 0; SELECT 1", prepared + "PRAGMA foreign_keys may only be read"},
      {"PRAGMA journal_mode = DELETE", prepared + "PRAGMA journal_mode may only be read"},
      {"PRAGMA writable_schema = ON", prepared + "PRAGMA writable_schema may only be read"},
      {"PRAGMA busy_timeout = 0", prepared + "PRAGMA busy_timeout may only be read"},
  };
  for (const auto& [query, error] : cases) {
    for (int call = 0; call < 2; ++call) {  // the second time from a connection that saw the first
      EXPECT_EQ(error_of(store.execute(kDb, query, {})), error) << query;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_EQ(error_of(store.batch(kDb, {{"PRAGMA foreign_keys = OFF", {}}})),
            prepared + "PRAGMA foreign_keys may only be read");

  // Enforcement still holds on every connection afterwards.
  EXPECT_EQ(error_of(store.execute(kDb, "INSERT INTO prompt_tags VALUES ('p', 't')", {})),
            "error returned from database: (code: 787) FOREIGN KEY constraint failed");
  // Reading settings and the schema stays possible.
  EXPECT_EQ(select("PRAGMA foreign_keys"), Json::parse(R"([{"foreign_keys":1}])"));
  EXPECT_EQ(select("PRAGMA journal_mode"), Json::parse(R"([{"journal_mode":"wal"}])"));
  EXPECT_EQ(select("SELECT name FROM pragma_table_info('tags') ORDER BY cid").size(), 3u);
  EXPECT_EQ(select("PRAGMA table_info(tags)").size(), 3u);
}

// A trigger, view or table made by a page would stay in the library (a trigger calling
// fts3_tokenizer made every later import fail), and the planner's statistics tables that ANALYZE
// and PRAGMA optimize make get every backup refused by the restore.
TEST_F(StoreTest, StatementsCannotChangeTheSchemaOrGatherStatistics) {
  execute("INSERT INTO tags VALUES ('t1', 'n', '#000000')");
  select("SELECT id FROM tags WHERE name = 'n'");  // what PRAGMA optimize looks for
  const std::string schema = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name";
  const Json before = rows_of(file(), schema);
  const std::string refused = "error returned from database: (code: 23) not authorized: ";
  const std::string schema_refused = refused + "the schema may not be changed";
  const std::pair<const char*, std::string> cases[] = {
      {"CREATE TRIGGER leak AFTER INSERT ON prompts BEGIN SELECT fts3_tokenizer('simple'); END",
       schema_refused},
      {"CREATE TEMP TRIGGER keep BEFORE DELETE ON tags BEGIN SELECT RAISE(ABORT, 'x'); END",
       schema_refused},
      {"CREATE VIEW everything AS SELECT * FROM prompts", schema_refused},
      {"CREATE TEMP VIEW one AS SELECT 1", schema_refused},
      {"CREATE VIRTUAL TABLE words USING fts3(body)", schema_refused},
      {"CREATE TABLE notes (body TEXT)", schema_refused},
      {"CREATE TEMP TABLE scratch (x)", schema_refused},
      {"CREATE INDEX by_title ON prompts (title)", schema_refused},
      {"DROP TABLE prompt_tags", schema_refused},
      {"DROP INDEX tags_name", schema_refused},
      {"ALTER TABLE tags ADD COLUMN note TEXT", schema_refused},
      {"ANALYZE", refused + "ANALYZE is not allowed"},
      {"ANALYZE tags", refused + "ANALYZE is not allowed"},
      {"PRAGMA optimize", refused + "PRAGMA optimize is not allowed"},
      {"PRAGMA optimize(0x10002)", refused + "PRAGMA optimize is not allowed"},
  };
  for (const auto& [query, error] : cases) {
    EXPECT_EQ(error_of(store.execute(kDb, query, {})), error) << query;
    EXPECT_EQ(error_of(store.select(kDb, query, {})), error) << query;
    EXPECT_EQ(error_of(store.batch(kDb, {{query, {}}})), error) << query;
  }
  EXPECT_EQ(rows_of(file(), schema), before);
  EXPECT_EQ(select("SELECT count(*) AS n FROM sqlite_temp_master"), Json::parse(R"([{"n":0}])"));
}

// Counts without end, so a statement over it runs until it is stopped.
const std::string kEndless = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) ";
const std::string kTooLong =
    "error returned from database: (code: 9) interrupted: a call may run for at most 4 s";

template <class T>
bool ready_within(std::future<T>& answer, std::chrono::milliseconds wait) {
  return answer.wait_for(wait) == std::future_status::ready;
}

// An endless read holds its connection and an endless write the write lock (its count never ends,
// so it grows nothing and meets the time limit only): each until the time limit, and meanwhile
// the other connections answer.
TEST_F(StoreTest, EndlessCallsStopAtTheTimeLimitWhileOthersAreAnswered) {
  using namespace std::chrono_literals;
  execute("INSERT INTO tags VALUES ('t1', 'n', '#000000')");
  auto endless_read = std::async(std::launch::async, [&] {
    return store.select(kDb, kEndless + "SELECT count(*) FROM n", {});
  });
  auto endless_write = std::async(std::launch::async, [&] {
    return store.execute(kDb, kEndless + "INSERT INTO tags SELECT 'e', 'e', count(*) FROM n", {});
  });
  std::this_thread::sleep_for(200ms);  // both under way
  // Stopped within the busy timeout, the endless write lets a waiting one through.
  auto waiting_write = std::async(std::launch::async, [&] {
    return store.execute(kDb, "INSERT INTO tags VALUES ('t2', 'm', '#000000')", {});
  });
  for (int call = 0; call < 5; ++call) {
    auto read = std::async(std::launch::async,
                           [&] { return store.select(kDb, "SELECT count(*) AS n FROM tags", {}); });
    ASSERT_TRUE(ready_within(read, 1s)) << "call " << call;
    EXPECT_EQ(testing::json_of(ok(read.get())), Json::parse(R"([{"n":1}])"));
  }
  EXPECT_FALSE(ready_within(endless_read, 0ms));
  EXPECT_FALSE(ready_within(endless_write, 0ms));
  EXPECT_FALSE(ready_within(waiting_write, 0ms));

  ASSERT_TRUE(ready_within(endless_read, kCallTimeLimit + 2s));
  ASSERT_TRUE(ready_within(endless_write, 1s));
  EXPECT_EQ(error_of(endless_read.get()), kTooLong);
  EXPECT_EQ(error_of(endless_write.get()), kTooLong);
  ASSERT_TRUE(ready_within(waiting_write, 1s));
  EXPECT_EQ(ok(waiting_write.get()), Json::parse("[1, 2]"));
  EXPECT_EQ(select("SELECT id FROM tags ORDER BY id"), Json::parse(R"([{"id":"t1"},{"id":"t2"}])"));
}

// Endless reads on every connection of the pool: a later call gets one once they are stopped,
// and then every connection serves again.
TEST_F(StoreTest, EndlessReadsOnEveryConnectionHoldThePoolOnlyUntilTheTimeLimit) {
  using namespace std::chrono_literals;
  std::vector<std::future<Result<JsonText>>> endless;
  for (std::size_t i = 0; i < ConnectionPool::kMaxConnections; ++i) {
    endless.push_back(std::async(std::launch::async, [&] {
      return store.select(kDb, kEndless + "SELECT count(*) FROM n", {});
    }));
  }
  std::this_thread::sleep_for(200ms);  // every connection taken
  auto later = std::async(std::launch::async, [&] { return store.select(kDb, "SELECT 1", {}); });
  ASSERT_TRUE(ready_within(later, kCallTimeLimit + 2s));
  EXPECT_TRUE(later.get());
  for (auto& answer : endless) {
    ASSERT_TRUE(ready_within(answer, 1s));
    EXPECT_EQ(error_of(answer.get()), kTooLong);
  }

  std::vector<std::future<Result<Json>>> writes;
  for (std::size_t i = 0; i < ConnectionPool::kMaxConnections; ++i) {
    writes.push_back(std::async(std::launch::async, [&, i] {
      return store.execute(kDb, "INSERT INTO tags VALUES ($1, $1, '')", {i});
    }));
  }
  for (auto& written : writes) {
    EXPECT_TRUE(ok(written.get()).is_array());
  }
  EXPECT_EQ(select("SELECT count(*) AS n FROM tags")[0]["n"], ConnectionPool::kMaxConnections);
}

// One call, one statement or many, may not grow the library (and its write-ahead log) beyond the
// limit: an endless insert stopped at it leaves the log no larger. Each call has the whole limit.
TEST_F(StoreTest, OneCallGrowsTheLibraryByAtMostTheLimit) {
  const std::string too_big =
      "error returned from database: (code: 13) database or disk is full: a call may grow the "
      "library by at most 64 MiB";
  const std::string insert =
      "INSERT INTO prompts (id, title, content, created_at, updated_at) "
      "VALUES ($1, 'big', zeroblob($2), '', '')";
  const std::int64_t mib = std::int64_t{1} << 20;
  const std::int64_t over = kCallGrowthLimitBytes + mib;
  const std::int64_t over_half = kCallGrowthLimitBytes / 2 + mib;
  EXPECT_EQ(error_of(store.execute(kDb, insert, {"p", over})), too_big);
  EXPECT_EQ(error_of(store.batch(kDb, {{insert, {"a", over_half}}, {insert, {"b", over_half}}})),
            too_big);
  EXPECT_EQ(
      error_of(store.execute(kDb,
                             kEndless + "INSERT INTO prompts (id, title, content, created_at, "
                                        "updated_at) SELECT x, x, zeroblob(1048576), '', '' FROM n",
                             {})),
      too_big);
  EXPECT_LE(std::filesystem::file_size(file().string() + "-wal"),
            static_cast<std::uintmax_t>(kCallGrowthLimitBytes + 8 * mib));
  EXPECT_EQ(select("SELECT count(*) AS n FROM prompts"), Json::parse(R"([{"n":0}])"));

  execute(insert, {"a", over_half});
  execute(insert, {"b", over_half});
  // The limit follows the file as another program grows it.
  rows_of(file(),
          "INSERT INTO prompts (id, title, content, created_at, updated_at) VALUES "
          "('outside', 'big', zeroblob(" +
              std::to_string(over) + "), '', '')");
  execute(insert, {"c", mib});
  EXPECT_EQ(select("SELECT count(*) AS n FROM prompts"), Json::parse(R"([{"n":4}])"));
}

// The largest calls a page makes (the whole library written in one batch, as the end-to-end tests
// seed it, then read back) stay far inside both limits.
TEST_F(StoreTest, WholeLibraryOfTenThousandPromptsIsWrittenAndReadInOneCallEach) {
  constexpr int kPrompts = 10'000;
  const std::string content(1200, 'c');
  std::vector<BatchStatement> rows;
  for (int t = 0; t < 30; ++t) {
    rows.push_back({"INSERT INTO tags VALUES ($1, $1, '#3B82F6')", {"t" + std::to_string(t)}});
  }
  for (int p = 0; p < kPrompts; ++p) {
    const std::string id = "p" + std::to_string(p);
    rows.push_back({kInsertPrompt, {id, "title " + id, 0}});
    rows.push_back({"UPDATE prompts SET content = $2 WHERE id = $1", {id, content}});
    for (int k = 0; k < 3; ++k) {
      rows.push_back({"INSERT INTO prompt_tags VALUES ($1, $2)",
                      {id, "t" + std::to_string((p + k * 7) % 30)}});
    }
  }
  EXPECT_EQ(ok(store.batch(kDb, rows)).size(), rows.size());
  EXPECT_EQ(select("SELECT * FROM prompts ORDER BY updated_at DESC").size(), kPrompts);
  EXPECT_EQ(
      select("SELECT pt.prompt_id, t.name FROM prompt_tags pt JOIN tags t ON t.id = pt.tag_id")
          .size(),
      3u * kPrompts);
}

TEST_F(StoreTest, ClosingAllAsTheProgramEndsLeavesTheLibraryInTheFileAlone) {
  for (const char* id : {"t1", "t2", "t3"}) {
    execute("INSERT INTO tags VALUES ($1, $1, '#000000')", {id});
  }
  // Two connections open at once, so more than one has to close.
  std::thread other([this] { select("SELECT count(*) FROM tags"); });
  select("SELECT count(*) FROM tags");
  other.join();

  store.close_all();
  EXPECT_FALSE(std::filesystem::exists(file().string() + "-wal"));
  const TempDir copy;
  std::filesystem::copy_file(file(), copy.path() / "quillory.db");
  EXPECT_EQ(rows_of(copy.path() / "quillory.db", "SELECT id FROM tags ORDER BY id"),
            Json::parse(R"([{"id":"t1"},{"id":"t2"},{"id":"t3"}])"));
  EXPECT_EQ(error_of(store.select(kDb, "SELECT 1", {})), "database sqlite:quillory.db not loaded");
}

TEST_F(StoreTest, ConcurrentCallsAllComplete) {
  constexpr int kThreads = 8;
  constexpr int kWrites = 25;
  // Each thread writes rows and reads each back; the text of its first failure, if any.
  const auto writer = [&](int t) -> std::string {
    for (int i = 0; i < kWrites; ++i) {
      const Json id = Json::array({std::to_string(t) + "-" + std::to_string(i)});
      const auto written = store.execute(kDb, "INSERT INTO tags VALUES ($1, $1, '#000000')", id);
      if (!written) {
        return written.error();
      }
      const auto read = store.select(kDb, "SELECT id FROM tags WHERE id = $1", id);
      if (!read || testing::json_of(read.value()).size() != 1) {
        return read ? "row missing" : read.error();
      }
    }
    return {};
  };
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { failures[static_cast<std::size_t>(t)] = writer(t); });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (const auto& failure : failures) {
    EXPECT_EQ(failure, "");
  }
  EXPECT_EQ(select("SELECT count(*) AS n FROM tags")[0]["n"], kThreads * kWrites);
}

TEST(StoreFiles, OnlyPlainFileNamesInsideTheDataFolderAreOpened) {
  TempDir root;
  const auto data = root.path() / "data";
  SqlStore store(fixed_dir(data), {});
  const std::string refused[] = {
      "sqlite:../escape.db",
      "sqlite:sub/x.db",
      "sqlite:/tmp/absolute.db",
      "sqlite:",
      "sqlite:..",
      "sqlite:.",
      "quillory.db",
      "mysql:quillory.db",
      std::string("sqlite:a\0b.db", 13),
  };
  for (const auto& db : refused) {
    const auto loaded = store.load(db);
    ASSERT_FALSE(loaded) << db;
    EXPECT_EQ(loaded.error(), "database " + db +
                                  " refused: a connection string is \"sqlite:\" followed by a "
                                  "plain file name");
  }
  EXPECT_FALSE(std::filesystem::exists(data));
  EXPECT_FALSE(std::filesystem::exists("/tmp/absolute.db"));
}

TEST(StoreFiles, DataFolderIsCreatedOrItsProblemReported) {
  TempDir root;
  SqlStore nested(fixed_dir(root.path() / "a" / "b"), {});
  ok(nested.load("sqlite:x.db"));
  EXPECT_TRUE(std::filesystem::exists(root.path() / "a" / "b" / "x.db"));

  SqlStore unknown([]() -> Result<std::filesystem::path> { return fail("no home folder"); }, {});
  EXPECT_EQ(unknown.load("sqlite:x.db").error(), "no home folder");

  SqlStore blocked(fixed_dir(root.path() / "a" / "b" / "x.db" / "c"), {});
  const auto loaded = blocked.load("sqlite:x.db");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().rfind("cannot create the data folder " +
                                     (root.path() / "a" / "b" / "x.db" / "c").string() + ": ",
                                 0),
            0u)
      << loaded.error();
}

}  // namespace
}  // namespace quillory::store
