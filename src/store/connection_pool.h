#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "base/result.h"
#include "store/sqlite.h"

namespace quillory::store {

// Connections to one database file, opened on demand up to a limit and reused together with the
// statements prepared on them. Each is opened by open_library_connection and is confined
// (Database::confine), so it goes back to the pool as it was opened; each lease is one call, with
// the time and the growth of the file that Database::begin_call allows it.
class ConnectionPool {
 public:
  static constexpr std::size_t kMaxConnections = 10;

  // A connection held by one caller; it goes back to the pool when the lease ends, which must be
  // before the pool itself ends.
  class Lease {
   public:
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    sqlite3* get() const { return database_->get(); }
    Database& database() { return *database_; }

   private:
    friend class ConnectionPool;
    Lease(ConnectionPool& pool, std::unique_ptr<Database> database)
        : pool_(&pool), database_(std::move(database)) {
      database_->begin_call();
    }
    ConnectionPool* pool_;
    std::unique_ptr<Database> database_;
  };

  ConnectionPool(std::filesystem::path file, std::chrono::milliseconds acquire_timeout);
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // Waits up to the acquire timeout for a free connection.
  Result<Lease> acquire();

  // Ends the pool's use: waits up to `wait` for leased connections to come back, then closes all
  // it holds; a connection leased longer closes when it comes back, and no more are handed out.
  // When the last connection to a file closes, SQLite moves the write-ahead log into the file.
  void close(std::chrono::milliseconds wait);

 private:
  Result<std::unique_ptr<Database>> open() const;
  void release(std::unique_ptr<Database> database);

  const std::filesystem::path file_;
  const std::chrono::milliseconds acquire_timeout_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Database>> idle_;
  std::size_t open_ = 0;  // idle and leased
  bool closed_ = false;
};

}  // namespace quillory::store
