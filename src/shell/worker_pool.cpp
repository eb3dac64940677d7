#include "shell/worker_pool.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <thread>

namespace quillory::shell {

struct WorkerPool::Impl {
  explicit Impl(unsigned threads) : pool(threads) {}
  asio::thread_pool pool;
};

namespace {
// Blocking work (a child process up to its time limit, a 30 s wait for a pooled connection) must
// not starve the pool. The shell gives the program's commands and the services' work a pool each,
// so neither can hold up the other.
constexpr unsigned kMinimumThreads = 16;
}  // namespace

WorkerPool::WorkerPool(unsigned threads)
    : impl_(std::make_unique<Impl>(
          threads != 0 ? threads
                       : std::max(kMinimumThreads, std::thread::hardware_concurrency()))) {}

WorkerPool::~WorkerPool() {
  impl_->pool.join();
}

void WorkerPool::post(std::function<void()> task) {
  asio::post(impl_->pool, std::move(task));
}

void WorkerPool::join() {
  impl_->pool.join();
}

}  // namespace quillory::shell
