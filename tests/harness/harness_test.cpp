#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "harness_process.h"
#include "shell/call_message.h"
#include "store/store_test_support.h"

namespace quillory::harness {
namespace {

using quillory::testing::TempDir;

const Json kLoad = {{"id", 0}, {"cmd", "sql.load"}, {"args", {{"db", "sqlite:quillory.db"}}}};

Json insert_tag(int id) {
  return {{"id", id},
          {"cmd", "sql.execute"},
          {"args",
           {{"db", "sqlite:quillory.db"},
            {"query", "INSERT INTO tags VALUES ($1, $2, $3)"},
            {"values", {"t" + std::to_string(id), "tag" + std::to_string(id), "#3B82F6"}}}}};
}

TEST(Harness, ServesAScriptedSession) {
  TempDir dir;
  HarnessProcess harness(dir.path());

  EXPECT_EQ(harness.call(kLoad), Json::parse(R"({"id":0,"ok":"sqlite:quillory.db"})"));
  EXPECT_EQ(harness.call(insert_tag(1)), Json::parse(R"({"id":1,"ok":[1,1]})"));
  EXPECT_EQ(harness.call(Json::parse(R"({"id":2,"cmd":"sql.select","args":{
                "db":"sqlite:quillory.db","query":"SELECT * FROM tags WHERE id = $1",
                "values":["t1"]}})")),
            Json::parse(R"({"id":2,"ok":[{"id":"t1","name":"tag1","color":"#3B82F6"}]})"));
  EXPECT_EQ(harness.call(Json::parse(R"json({"id":3,"cmd":"sql.batch","args":{
                "db":"sqlite:quillory.db","statements":[
                  {"query":"DELETE FROM tags"},
                  {"query":"INSERT INTO prompt_tags VALUES ('p', 't1')"}]}})json")),
            Json::parse(R"({"id":3,"err":
                "error returned from database: (code: 787) FOREIGN KEY constraint failed"})"));
  EXPECT_EQ(harness.call(Json::parse(R"({"id":4,"cmd":"sql.drop","args":{}})")),
            Json::parse(R"({"id":4,"err":"command sql.drop not allowed by the permission set"})"));
  EXPECT_EQ(harness.call(Json::parse(R"({"id":5,"cmd":"sql.close","args":{
                "db":"sqlite:quillory.db"}})")),
            Json::parse(R"({"id":5,"err":"command sql.close not allowed by the permission set"})"));
  EXPECT_EQ(harness.call(Json::parse(R"({"id":6,"cmd":"sql.select","args":{
                "db":"sqlite:other.db","query":"SELECT 1"}})")),
            Json::parse(R"({"id":6,"err":"database sqlite:other.db not loaded"})"));

  ASSERT_TRUE(harness.send_line(R"({"id":7,"cmd":"sql.load","args":{"db":"a","db":"b"}})"));
  EXPECT_EQ(
      harness.receive(),
      Json::parse(
          R"({"id":7,"err":"invalid args `db` for command `sql.load`: key db given twice"})"));
  ASSERT_TRUE(harness.send_line("not json"));
  EXPECT_EQ(
      harness.receive(),
      Json::parse(R"({"id":null,"err":"invalid request: expected one JSON object on one line"})"));
  EXPECT_EQ(harness.finish(), 0);
}

TEST(Harness, RefusesOversizedInputAndKeepsServing) {
  TempDir dir;
  HarnessProcess harness(dir.path());
  const std::size_t levels = 200'000;
  ASSERT_TRUE(harness.send_line(R"({"id":1,"cmd":"x.y","args":{"v":)" + std::string(levels, '[') +
                                std::string(levels, ']') + "}}"));
  EXPECT_EQ(
      harness.receive(),
      Json::parse(R"({"id":1,"err":"invalid args `v` for command `x.y`: nested deeper than )" +
                  std::to_string(shell::kMaxNesting) + R"( levels"})"));
  ASSERT_TRUE(harness.send_line(R"({"id":2,"cmd":"x.y","args":{"v":")" +
                                std::string(shell::kMaxMessageBytes, 'a') + R"("}})"));
  EXPECT_EQ(harness.receive(),
            Json::parse(R"({"id":null,"err":"invalid request: larger than )" +
                        std::to_string(shell::kMaxMessageBytes) + R"( bytes"})"));
  EXPECT_EQ(harness.call(kLoad), Json::parse(R"({"id":0,"ok":"sqlite:quillory.db"})"));
  EXPECT_EQ(harness.finish(), 0);
}

// fts3_tokenizer reads out a tokenizer's address with one argument and, given a bound pointer,
// installs code at any address; the bound form passes SQLite's own switch for the second.
TEST(Harness, RefusesFunctionsThatReachMemoryOrFilesAndKeepsServing) {
  TempDir dir;
  HarnessProcess harness(dir.path());
  ASSERT_TRUE(harness.call(kLoad).contains("ok"));
  const std::pair<const char*, Json> refused[] = {
      {"SELECT fts3_tokenizer('simple') AS address", Json::array()},
      {"SELECT FTS3_TOKENIZER('evil', $1)", {"\x01\x02\x03\x04\x05\x06\x07\x08"}},
      {"SELECT load_extension($1)", {"/tmp/nothing.so"}},
  };
  int id = 1;
  for (const auto& [query, values] : refused) {
    for (const char* cmd : {"sql.select", "sql.execute"}) {
      const Json answer = harness.call(
          {{"id", id},
           {"cmd", cmd},
           {"args", {{"db", "sqlite:quillory.db"}, {"query", query}, {"values", values}}}});
      ASSERT_TRUE(answer.contains("err")) << query << ": " << answer.dump();
      EXPECT_NE(answer["err"].get<std::string>().find("not authorized"), std::string::npos)
          << answer.dump();
      ++id;
    }
  }
  // Had the tokenizer been installed, a table using it would call into the bound address.
  EXPECT_TRUE(harness
                  .call({{"id", id},
                         {"cmd", "sql.execute"},
                         {"args",
                          {{"db", "sqlite:quillory.db"},
                           {"query", "CREATE VIRTUAL TABLE words USING fts3(tokenize=evil)"}}}})
                  .contains("err"));
  EXPECT_EQ(harness.call(insert_tag(100)), Json::parse(R"({"id":100,"ok":[1,1]})"));
  EXPECT_EQ(harness.finish(), 0);
}

// A test's own change to the schema goes past the store, whose connections refuse it, to a
// connection of the harness's own; the store's connections then see it.
TEST(Harness, ChangesTheSchemaOnAConnectionOfItsOwn) {
  TempDir dir;
  HarnessProcess harness(dir.path());
  ASSERT_TRUE(harness.call(kLoad).contains("ok"));
  const std::string trigger =
      "CREATE TRIGGER keep BEFORE INSERT ON tags BEGIN SELECT RAISE(ABORT, 'kept'); END";

  const Json refused = harness.call({{"id", 1},
                                     {"cmd", "sql.execute"},
                                     {"args", {{"db", "sqlite:quillory.db"}, {"query", trigger}}}});
  EXPECT_NE(refused.value("err", "").find("not authorized"), std::string::npos) << refused.dump();
  EXPECT_EQ(
      harness.call({{"id", 2}, {"cmd", "harness.change_schema"}, {"args", {{"query", trigger}}}}),
      Json::parse(R"({"id":2,"ok":null})"));
  EXPECT_EQ(harness.call(insert_tag(3)),
            Json::parse(R"({"id":3,"err":"error returned from database: (code: 1811) kept"})"));
  EXPECT_EQ(harness.finish(), 0);
}

TEST(Harness, AnswersInCompletionOrder) {
  TempDir dir;
  HarnessProcess harness(dir.path());
  ASSERT_TRUE(harness.call(kLoad).contains("ok"));

  // Holding the write lock keeps the insert waiting while a later read completes.
  auto blocker = store::open_connection(dir.path() / "quillory.db", SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(blocker) << blocker.error();
  ASSERT_TRUE(store::exec(blocker.value().get(), "BEGIN IMMEDIATE"));
  ASSERT_TRUE(harness.send(insert_tag(1)));
  ASSERT_TRUE(harness.send(Json::parse(R"({"id":2,"cmd":"sql.select","args":{
                  "db":"sqlite:quillory.db","query":"SELECT 2 AS n"}})")));

  EXPECT_EQ(harness.receive(), Json::parse(R"({"id":2,"ok":[{"n":2}]})"));
  ASSERT_TRUE(store::exec(blocker.value().get(), "COMMIT"));
  EXPECT_EQ(harness.receive(), Json::parse(R"({"id":1,"ok":[1,1]})"));
}

TEST(Harness, FileSurvivesAKillDuringWritesWithEveryCommittedRow) {
  TempDir dir;
  std::set<int> committed;
  std::string failure;
  {
    HarnessProcess harness(dir.path());
    ASSERT_TRUE(harness.call(kLoad).contains("ok"));
    std::thread writer([&harness] {
      for (int id = 1; id < 1'000'000 && harness.send(insert_tag(id)); ++id) {
      }
    });
    while (committed.size() < 300 && failure.empty()) {
      try {
        const auto answer = harness.receive();
        if (answer.contains("ok")) {
          committed.insert(answer["id"].get<int>());
        } else {
          failure = answer.dump();
        }
      } catch (const std::exception& error) {
        failure = error.what();  // the writer must still be joined below
      }
    }
    harness.kill_now();
    writer.join();
  }
  ASSERT_EQ(failure, "");

  store::SqlStore reopened(testing::fixed_dir(dir.path()), {});
  testing::ok(reopened.load("sqlite:quillory.db"));
  EXPECT_EQ(testing::json_of(
                testing::ok(reopened.select("sqlite:quillory.db", "PRAGMA integrity_check", {}))),
            Json::parse(R"([{"integrity_check":"ok"}])"));
  std::set<int> stored;
  for (const auto& row : testing::json_of(testing::ok(reopened.select(
           "sqlite:quillory.db", "SELECT CAST(substr(id, 2) AS INTEGER) AS n FROM tags", {})))) {
    stored.insert(row["n"].get<int>());
  }
  for (const int id : committed) {
    EXPECT_TRUE(stored.count(id)) << "committed row t" << id << " is missing";
  }
}

}  // namespace
}  // namespace quillory::harness
