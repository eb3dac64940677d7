#pragma once

#include <functional>
#include <memory>

namespace quillory::shell {

// The async runtime's worker threads: commands and store work run here, never on the UI thread.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);

  // Waits for every posted task to finish; no task may be posted afterwards.
  void join();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillory::shell
