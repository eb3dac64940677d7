#include "shell/paste_mechanism.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "shell/child_process.h"

namespace quillory::shell {

namespace {

// The keystroke tools end within milliseconds when the desktop answers; a desktop that does not
// answer must not keep a command, or the thread it runs on, waiting. The settings opener only
// hands an address over and returns.
constexpr std::chrono::seconds kKeystrokeTimeLimit{5};
constexpr std::chrono::seconds kOpenerTimeLimit{3};
// How long a target that asked for the text may still be reading it.
constexpr std::chrono::milliseconds kReadSettles{500};

// The first line a tool wrote on standard error, without its own "Error: " prefix.
std::string first_line(std::string text) {
  text = text.substr(0, text.find('\n'));
  if (text.starts_with("Error: ")) {
    text.erase(0, 7);
  }
  return text;
}

class ChildToolMechanism final : public PasteMechanism {
 public:
  explicit ChildToolMechanism(ToolMechanism tool) : tool_(std::move(tool)) {}

  PasteMechanismKind kind() const override { return tool_.kind; }
  std::optional<MechanismFault> ready() override { return run(tool_.probe); }
  std::optional<MechanismFault> paste(const PasteRequest& request) override {
    return run(tool_.paste(request.key));
  }

 private:
  std::optional<MechanismFault> run(const std::vector<std::string>& argv) {
    using Reason = MechanismFault::Reason;
    const std::string& tool = argv.front();
    auto ran = run_child(argv, kKeystrokeTimeLimit);
    if (!ran) {
      // posix_spawnp's text for a program not found in PATH.
      if (ran.error() == std::strerror(ENOENT)) {
        return MechanismFault{tool_.kind, Reason::ToolNotFound, tool, {}};
      }
      return MechanismFault{tool_.kind, Reason::ToolNotStarted, tool, ran.error()};
    }
    const ChildExit& ending = ran.value();
    if (ending.exited && ending.status == 0) {
      return std::nullopt;
    }
    if (!ending.errors.empty()) {
      return MechanismFault{tool_.kind, Reason::ToolSaid, tool, first_line(ending.errors)};
    }
    if (ending.exited) {
      return MechanismFault{tool_.kind, Reason::ToolExited, tool, std::to_string(ending.status)};
    }
    return MechanismFault{tool_.kind, Reason::ToolKilled, tool, std::to_string(ending.signal)};
  }

  ToolMechanism tool_;
};

class MechanismKeystrokes final : public Keystrokes {
 public:
  MechanismKeystrokes(PasteMechanisms mechanisms, std::vector<std::string> settings,
                      Clipboard& clipboard)
      : mechanisms_(std::move(mechanisms)),
        settings_(std::move(settings)),
        clipboard_(clipboard),
        restorer_(clipboard) {}

  // One paste at a time: the keys of two pastes must not interleave.
  std::optional<PasteFailure> paste(const PasteRequest& request) override {
    std::lock_guard lock(mutex_);
    // Keys sent while the clipboard holds another text would paste that one.
    if (!request.text.empty() && !clipboard_.holds(request.text)) {
      return PasteFailure{{}, true};
    }
    if (chosen_ == nullptr) {
      auto readiness = first_ready(chosen_);
      if (!readiness.mechanism) {
        return readiness.failure;
      }
    }
    std::optional<std::string> restore;
    // Such a desktop takes no text from the program while the focus is in the window pasted
    // into; a text set then would only seem restored.
    if (request.restore && !clipboard_.needs_focus()) {
      restore = restorer_.take_over(request.restore);
    }
    const std::uint64_t seen = restorer_.reads();
    if (auto fault = chosen_->paste(request)) {
      chosen_ = nullptr;
      return PasteFailure{{*std::move(fault)}};
    }
    if (restore) {
      restorer_.restore_after_read(seen, *std::move(restore));
    }
    return std::nullopt;
  }

  // Asked afresh at every call, beside any paste that runs.
  PasteReadiness readiness() override {
    PasteMechanism* found = nullptr;
    return first_ready(found);
  }

  Result<> open_settings() override {
    auto ran = run_child(settings_, kOpenerTimeLimit);
    if (!ran) {
      return fail(ran.error());
    }
    return {};
  }

 private:
  // The first mechanism that is ready, or why none is.
  PasteReadiness first_ready(PasteMechanism*& found) {
    PasteReadiness readiness;
    for (const auto& mechanism : mechanisms_) {
      auto fault = mechanism->ready();
      if (!fault) {
        found = mechanism.get();
        readiness.mechanism = mechanism->kind();
        return readiness;
      }
      readiness.failure.faults.push_back(*std::move(fault));
    }
    return readiness;
  }

  std::mutex mutex_;
  PasteMechanisms mechanisms_;
  std::vector<std::string> settings_;
  PasteMechanism* chosen_ = nullptr;
  Clipboard& clipboard_;
  SelectionRestorer restorer_;
};

}  // namespace

SelectionRestorer::SelectionRestorer(Clipboard& selection)
    : selection_(selection), thread_([this] { serve(); }) {}

SelectionRestorer::~SelectionRestorer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::optional<std::string> SelectionRestorer::take_over(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  if (job_) {
    text = std::move(job_->text);
    job_.reset();
  }
  ++generation_;
  return text;
}

void SelectionRestorer::restore_after_read(std::uint64_t seen, std::string text) {
  {
    std::lock_guard lock(mutex_);
    job_ =
        Job{seen, std::chrono::steady_clock::now() + kRestoreAfter, std::move(text), generation_};
  }
  wake_.notify_all();
}

void SelectionRestorer::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || job_; });
    if (stopping_) {
      return;
    }
    const Job job = *job_;
    lock.unlock();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        job.deadline - std::chrono::steady_clock::now());
    const bool read =
        selection_.wait_for_read(job.seen, std::max(left, std::chrono::milliseconds(0)));
    lock.lock();
    // The target has asked for the text but may still be reading it: GTK 3 on Wayland drops a
    // read when a new clipboard text arrives meanwhile and asks again, and would paste the
    // earlier text.
    if (read && wake_.wait_for(lock, kReadSettles, [this] { return stopping_; })) {
      return;
    }
    // A later paste took the job over meanwhile: its own wait decides.
    if (!job_ || job_->generation != job.generation) {
      continue;
    }
    job_.reset();
    lock.unlock();
    // False when the user copied something else meanwhile, which stays.
    static_cast<void>(selection_.replace_own(job.text));
    lock.lock();
  }
}

std::unique_ptr<PasteMechanism> tool_mechanism(ToolMechanism tool) {
  return std::make_unique<ChildToolMechanism>(std::move(tool));
}

std::unique_ptr<Keystrokes> mechanism_keystrokes(PasteMechanisms mechanisms,
                                                 std::vector<std::string> settings,
                                                 Clipboard& clipboard) {
  return std::make_unique<MechanismKeystrokes>(std::move(mechanisms), std::move(settings),
                                               clipboard);
}

}  // namespace quillory::shell
