#include "store/sqlite.h"

#include <gtest/gtest.h>

#include "store/store_test_support.h"

namespace quillory::store {
namespace {

using testing::TempDir;

class DatabaseTest : public ::testing::Test {
 protected:
  Json rows(const std::string& query, const Json& values = Json::array()) {
    auto outcome = database.run(query, values, Rows::Keep);
    if (!outcome) {
      throw std::runtime_error(outcome.error());
    }
    return outcome.value().rows;
  }
  std::string error_of(const std::string& query, const Json& values = Json::array()) {
    auto outcome = database.run(query, values, Rows::Keep);
    EXPECT_FALSE(outcome) << query;
    return outcome ? std::string{} : outcome.error();
  }

  TempDir dir;
  Database database{[this] {
    auto connection =
        open_connection(dir.path() / "t.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!connection) {
      throw std::runtime_error(connection.error());
    }
    return std::move(connection).value();
  }()};
};

TEST_F(DatabaseTest, KeptStatementStartsEveryCallWithoutTheLastCallsValues) {
  const std::string query = "SELECT $1 AS v, json($2) AS j";
  EXPECT_EQ(rows(query, {"a", "[1]"}), Json::parse(R"([{"v":"a","j":"[1]"}])"));
  // A failure while stepping leaves the statement reset and its values cleared as well.
  EXPECT_EQ(error_of(query, {"b", "{bad"}),
            "error returned from database: (code: 1) malformed JSON");
  EXPECT_EQ(rows(query), Json::parse(R"([{"v":null,"j":null}])"));
  EXPECT_EQ(database.cached_statements(), 1u);
}

TEST_F(DatabaseTest, OnlySingleStatementTextsAreKeptAndOnlyUpToTheLimit) {
  rows("CREATE TABLE t (x); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)");
  EXPECT_EQ(rows("SELECT x FROM t ORDER BY x; SELECT count(*) AS n FROM t"),
            Json::parse(R"([{"x":1},{"x":2},{"n":2}])"));
  EXPECT_EQ(database.cached_statements(), 0u);

  for (std::size_t i = 0; i < 2 * Database::kCachedStatements; ++i) {
    EXPECT_EQ(rows("SELECT " + std::to_string(i) + " AS n ;  \n"), Json::array({{{"n", i}}}));
  }
  EXPECT_EQ(database.cached_statements(), Database::kCachedStatements);
  // The first texts were dropped to make room and still run.
  EXPECT_EQ(rows("SELECT 0 AS n ;  \n"), Json::parse(R"([{"n":0}])"));
}

TEST_F(DatabaseTest, KeptStatementFollowsSchemaChanges) {
  rows("CREATE TABLE t (x)");
  rows("INSERT INTO t VALUES (1)");
  EXPECT_EQ(rows("SELECT * FROM t"), Json::parse(R"([{"x":1}])"));
  rows("ALTER TABLE t ADD COLUMN y DEFAULT 'new'");
  EXPECT_EQ(rows("SELECT * FROM t"), Json::parse(R"([{"x":1,"y":"new"}])"));
}

}  // namespace
}  // namespace quillory::store
