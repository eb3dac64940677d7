#include "shell/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

extern "C" char** environ;

namespace quillory::shell {

namespace {

// strerror_r has two signatures (GNU returns the text, POSIX fills the buffer); both are safe on
// worker threads, which plain strerror is not required to be.
[[maybe_unused]] const char* chosen_text(int /*posix_result*/, const char* buffer) {
  return buffer;
}
[[maybe_unused]] const char* chosen_text(const char* gnu_result, const char* /*buffer*/) {
  return gnu_result;
}

std::string error_text(int error) {
  std::array<char, 256> buffer{};
  return chosen_text(strerror_r(error, buffer.data(), buffer.size()), buffer.data());
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&&) = delete;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// Both ends are close-on-exec from birth: a child that another thread spawns at the same moment
// must not inherit them, or our read would only see the end of output when that child exits.
Result<Pipe> make_pipe() {
  int fds[2];
#ifdef __APPLE__
  // No pipe2 here; POSIX_SPAWN_CLOEXEC_DEFAULT below keeps these out of every spawned child.
  if (pipe(fds) != 0) {
    return fail(error_text(errno));
  }
#else
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return fail(error_text(errno));
  }
#endif
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

class SpawnSetup {
 public:
  SpawnSetup() {
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    attr_ok_ = posix_spawnattr_init(&attr_) == 0;
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (actions_ok_) {
      posix_spawn_file_actions_destroy(&actions_);
    }
    if (attr_ok_) {
      posix_spawnattr_destroy(&attr_);
    }
  }

  // Returns 0 or the error number of the first step that failed.
  int prepare(int stdout_fd, int stderr_fd) {
    if (!actions_ok_ || !attr_ok_) {
      return ENOMEM;
    }
    // Every signal at its default and none blocked, whatever the host ignores or masks.
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    // A group of its own, so that a child past its time limit goes together with what it started.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP;
#ifdef __APPLE__
    flags = static_cast<short>(flags | POSIX_SPAWN_CLOEXEC_DEFAULT);
#endif
    for (int error : {
             posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
             posix_spawn_file_actions_adddup2(&actions_, stdout_fd, STDOUT_FILENO),
             posix_spawn_file_actions_adddup2(&actions_, stderr_fd, STDERR_FILENO),
             posix_spawnattr_setsigdefault(&attr_, &all),
             posix_spawnattr_setsigmask(&attr_, &none),
             posix_spawnattr_setpgroup(&attr_, 0),
             posix_spawnattr_setflags(&attr_, flags),
         }) {
      if (error != 0) {
        return error;
      }
    }
    return 0;
  }

  const posix_spawn_file_actions_t* actions() const {
    return &actions_;
  }
  const posix_spawnattr_t* attr() const {
    return &attr_;
  }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attr_{};
  bool actions_ok_ = false;
  bool attr_ok_ = false;
};

using Clock = std::chrono::steady_clock;

// What is kept of a child's standard error: enough for the line that says what went wrong.
constexpr std::size_t kKeptErrorBytes = 1024;

// How often a child's exit is looked for while its output is read.
constexpr std::chrono::milliseconds kExitCheck{10};

// Reads whatever the streams hold now, and waits for more up to `wait`. A stream at its end is
// taken out of watched. The first bytes that come on standard error are kept in errors.
void read_available(std::array<pollfd, 2>& watched, std::chrono::milliseconds wait,
                    std::string& errors) {
  std::array<char, 65536> buffer;
  const int ready = poll(watched.data(), watched.size(), static_cast<int>(wait.count()));
  if (ready <= 0) {
    return;
  }
  for (std::size_t i = 0; i < watched.size(); ++i) {
    if (watched[i].fd < 0 || watched[i].revents == 0) {
      continue;
    }
    const ssize_t got = read(watched[i].fd, buffer.data(), buffer.size());
    if (got > 0) {
      if (i == 1) {
        errors.append(buffer.data(),
                      std::min(static_cast<std::size_t>(got), kKeptErrorBytes - errors.size()));
      }
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      watched[i].fd = -1;  // poll ignores negative descriptors
    }
  }
}

// How the child ended, once it has.
ChildExit ending_of(int status) {
  ChildExit ending;
  if (WIFEXITED(status)) {
    ending.exited = true;
    ending.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    ending.signal = WTERMSIG(status);
  }
  return ending;
}

// Whether the child has ended; fills `ending` when it has. A host that ignores SIGCHLD lets the
// system reap the child: it has ended, how is unknown.
bool has_ended(pid_t pid, ChildExit& ending) {
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, WNOHANG);
  } while (waited < 0 && errno == EINTR);
  if (waited == 0) {
    return false;
  }
  ending = waited == pid ? ending_of(status) : ChildExit{};
  return true;
}

void reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string seconds_text(std::chrono::milliseconds duration) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%g", static_cast<double>(duration.count()) / 1000.0);
  return text.data();
}

}  // namespace

Result<ChildExit> run_child(const std::vector<std::string>& argv,
                            std::chrono::milliseconds time_limit) {
  if (argv.empty()) {
    return fail(error_text(EINVAL));
  }
  auto out = make_pipe();
  if (!out) {
    return fail(out.error());
  }
  auto err = make_pipe();
  if (!err) {
    return fail(err.error());
  }

  SpawnSetup setup;
  if (int error = setup.prepare(out.value().write.get(), err.value().write.get()); error != 0) {
    return fail(error_text(error));
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);

  pid_t pid = 0;
  int error = posix_spawnp(&pid, args[0], setup.actions(), setup.attr(), args.data(), environ);
  // Only the child may hold the write ends, so that its exit closes the pipes.
  out.value().write.reset();
  err.value().write.reset();
  if (error != 0) {
    return fail(error_text(error));
  }

  // Our ends never block: after the child's exit, only what it already wrote is read.
  Fd& out_read = out.value().read;
  Fd& err_read = err.value().read;
  for (const Fd* fd : {&out_read, &err_read}) {
    fcntl(fd->get(), F_SETFL, fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
  }
  std::array<pollfd, 2> watched{{{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}}};
  const auto deadline = Clock::now() + time_limit;
  std::string errors;
  ChildExit ending;
  while (!has_ended(pid, ending)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) {
      kill(-pid, SIGKILL);
      reap(pid);
      return fail(argv[0] + " did not finish within " + seconds_text(time_limit) +
                  " s and was stopped");
    }
    const auto wait = std::min(left, kExitCheck);
    if (watched[0].fd < 0 && watched[1].fd < 0) {
      poll(nullptr, 0, static_cast<int>(wait.count()));
    } else {
      read_available(watched, wait, errors);
    }
  }
  read_available(watched, std::chrono::milliseconds::zero(), errors);
  ending.errors = std::move(errors);
  return ending;
}

}  // namespace quillory::shell
