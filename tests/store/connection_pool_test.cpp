#include "store/connection_pool.h"

#include <gtest/gtest.h>

#include <future>

#include "store/store_test_support.h"

namespace quillory::store {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = open_connection(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(created) << created.error();
  }

  std::vector<ConnectionPool::Lease> hold_all(ConnectionPool& pool) {
    std::vector<ConnectionPool::Lease> leases;
    for (std::size_t i = 0; i < ConnectionPool::kMaxConnections; ++i) {
      auto lease = pool.acquire();
      EXPECT_TRUE(lease) << lease.error();
      if (lease) {
        leases.push_back(std::move(lease).value());
      }
    }
    return leases;
  }

  TempDir dir;
  std::filesystem::path file = dir.path() / "pool.db";
};

TEST_F(PoolTest, EleventhCallWaitsForAConnectionToComeBack) {
  ConnectionPool pool(file, 30s);
  auto leases = hold_all(pool);
  ASSERT_EQ(leases.size(), 10u);

  auto waiting = std::async(std::launch::async, [&] { return pool.acquire(); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);

  sqlite3* const freed = leases.back().get();
  leases.pop_back();
  auto lease = waiting.get();
  ASSERT_TRUE(lease) << lease.error();
  EXPECT_EQ(lease.value().get(), freed);
}

TEST_F(PoolTest, WaitEndsWithTheTimeoutText) {
  ConnectionPool pool(file, 50ms);
  const auto leases = hold_all(pool);

  const auto lease = pool.acquire();
  ASSERT_FALSE(lease);
  EXPECT_EQ(lease.error(), "pool timed out while waiting for an open connection");
}

TEST_F(PoolTest, ConnectionsEnforceForeignKeysAndWaitOnLocks) {
  ConnectionPool pool(file, 1s);
  auto lease = pool.acquire();
  ASSERT_TRUE(lease) << lease.error();

  const auto settings = lease.value().database().run(
      "SELECT * FROM pragma_foreign_keys, pragma_busy_timeout", Json::array(), Rows::Keep);
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(settings.value().rows, R"([{"foreign_keys":1,"timeout":5000}])");
}

TEST_F(PoolTest, FailedOpensDoNotUseUpTheLimit) {
  ConnectionPool pool(dir.path() / "missing.db", 50ms);
  for (std::size_t i = 0; i <= ConnectionPool::kMaxConnections; ++i) {
    const auto lease = pool.acquire();
    ASSERT_FALSE(lease);
    EXPECT_EQ(lease.error(),
              "error returned from database: (code: 14) unable to open database file");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.db"));
}

}  // namespace
}  // namespace quillory::store
