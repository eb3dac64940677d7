#include "shell/child_process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "tool_dir.h"

namespace quillory::shell {
namespace {

using ::testing::IsEmpty;
using ChildProcess = test::ToolDirTest;

// Far beyond what any tool of these tests takes.
constexpr std::chrono::seconds kLimit{20};

TEST_F(ChildProcess, StartFailureGivesTheSystemText) {
  tool("not-executable", "exit 0", std::filesystem::perms::owner_read);
  struct Case {
    const char* program;
    const char* error;
  };
  for (const Case& c : {Case{"quillory-no-such-tool", "No such file or directory"},
                        Case{"not-executable", "Permission denied"}}) {
    SCOPED_TRACE(c.program);
    auto ran = run_child({c.program}, kLimit);
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error(), c.error);
  }
}

TEST_F(ChildProcess, ReportsHowTheChildEnded) {
  struct Case {
    const char* body;
    bool exited;
    int status;
    int signal;
    const char* errors;
  };
  for (const Case& c : {
           Case{"exit 0", true, 0, 0, ""},
           Case{"echo result; exit 3", true, 3, 0, ""},
           Case{"echo warning >&2", true, 0, 0, "warning\n"},
           Case{"kill -TERM $$", false, 0, SIGTERM, ""},
       }) {
    SCOPED_TRACE(c.body);
    tool("child", c.body);
    auto ran = run_child({"child"}, kLimit);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(ran.value().exited, c.exited);
    EXPECT_EQ(ran.value().status, c.status);
    EXPECT_EQ(ran.value().signal, c.signal);
    EXPECT_EQ(ran.value().errors, c.errors);
  }
}

// Far more than a pipe holds, on both streams in turn: reading one stream to its end before the
// other, or waiting before reading, leaves the child blocked on a full pipe.
TEST_F(ChildProcess, ChattyChildIsReadToTheEnd) {
  tool("chatty",
       "head -c 1048576 /dev/zero\n"
       "head -c 1048576 /dev/zero >&2\n"
       "head -c 1048576 /dev/zero\n"
       "exit 0");
  auto ran = run_child({"chatty"}, kLimit);
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_TRUE(ran.value().exited);
  EXPECT_EQ(ran.value().status, 0);
  EXPECT_FALSE(ran.value().errors.empty());
}

using Clock = std::chrono::steady_clock;

// A tool that hands its work to a background process and exits at once, as desktop openers do:
// the background process keeps the output pipes open long after the child has gone.
TEST_F(ChildProcess, AnswersWhenTheChildExitsNotWhenItsPipesClose) {
  tool("opener", "sleep 30 &\necho $! > \"$DIR/grandchild\"\nexit 4");
  const auto started = Clock::now();
  auto ran = run_child({"opener"}, kLimit);
  const auto took = Clock::now() - started;
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_TRUE(ran.value().exited);
  EXPECT_EQ(ran.value().status, 4);
  EXPECT_LT(took, std::chrono::seconds(5));
  // Finished work is left alone: the background process still runs.
  const pid_t grandchild = std::stoi(read("grandchild"));
  EXPECT_EQ(kill(grandchild, 0), 0);
  kill(grandchild, SIGKILL);
}

TEST_F(ChildProcess, ChildPastItsTimeLimitIsStoppedWithEverythingItStarted) {
  tool("hung", "sleep 30 &\necho $! > \"$DIR/grandchild\"\necho $$ > \"$DIR/child\"\nwait");
  const auto started = Clock::now();
  auto ran = run_child({"hung"}, std::chrono::seconds(2));
  const auto took = Clock::now() - started;
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error(), "hung did not finish within 2 s and was stopped");
  EXPECT_LT(took, std::chrono::seconds(5));
  for (const char* name : {"child", "grandchild"}) {
    const pid_t pid = std::stoi(read(name));
    // Gone, or at most a zombie waiting for its parent (the grandchild's is init's business). A
    // process sent SIGKILL may still show as running for a moment while the kernel tears it down.
    std::string state;
    for (int tries = 0; tries < 100; ++tries) {
      std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
      std::string pid_field, command;
      if (!(status >> pid_field >> command >> state) || state == "Z") {
        state.clear();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(state.empty()) << name << " still runs in state " << state;
  }
}

TEST_F(ChildProcess, StandardInputIsEmpty) {
  // Our own standard input holds text; the child must not see it.
  int saved_stdin = dup(STDIN_FILENO);
  ASSERT_GE(saved_stdin, 0);
  int feed[2];
  ASSERT_EQ(pipe(feed), 0);
  ASSERT_EQ(write(feed[1], "from the parent\n", 16), 16);
  close(feed[1]);
  dup2(feed[0], STDIN_FILENO);
  close(feed[0]);

  tool("reader", "cat > \"$DIR/stdin\"");
  auto ran = run_child({"reader"}, kLimit);

  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(read("stdin"), "");
}

TEST_F(ChildProcess, SignalsStartAtTheirDefaults) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_int {};
  struct sigaction old_pipe {};
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGPIPE, &ignore, &old_pipe);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);

  // cp reads its own status: a shell would change its mask and dispositions before we could look.
  auto ran = run_child({"cp", "/proc/self/status", (dir_ / "status").string()}, kLimit);

  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  ASSERT_TRUE(ran.ok()) << ran.error();
  std::optional<std::uint64_t> blocked;
  std::optional<std::uint64_t> ignored;
  std::istringstream status(read("status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigBlk:")) {
      blocked = std::stoull(line.substr(7), nullptr, 16);
    } else if (line.starts_with("SigIgn:")) {
      ignored = std::stoull(line.substr(7), nullptr, 16);
    }
  }
  ASSERT_TRUE(blocked && ignored) << status.str();
  EXPECT_EQ(*blocked, 0u);
  // glibc's spawn leaves its two internal signals, just below SIGRTMIN, ignored; glibc installs its
  // own handlers for them whenever it uses them, and they mean nothing to other programs.
  for (int number = 1; number <= 64; ++number) {
    if (number > 31 && number < SIGRTMIN) {
      continue;
    }
    EXPECT_EQ((*ignored >> (number - 1)) & 1, 0u) << "signal " << number << " is ignored";
  }
}

// Descriptors this process lets every child inherit, as "number target".
std::set<std::string> inheritable_descriptors() {
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    int flags = fcntl(fd, F_GETFD);
    std::error_code unreadable;
    auto target = std::filesystem::read_symlink(entry.path(), unreadable);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0 && !unreadable) {
      found.insert(entry.path().filename().string() + " " + target.string());
    }
  }
  return found;
}

TEST_F(ChildProcess, ChildHoldsNoDescriptorOfOurs) {
  auto script =
      tool("descriptors",
           // The shell itself must not redirect: it would keep a copy of what it replaced.
           "find /proc/$$/fd -mindepth 1 -fprintf \"$DIR/fds\" '%f %l\\n'\nexit 0");
  std::set<std::string> inherited = inheritable_descriptors();
  auto ran = run_child({"descriptors"}, kLimit);
  ASSERT_TRUE(ran.ok()) << ran.error();

  // Beyond the three standard streams the child may hold what we hand every child anyway, and the
  // shell its own script.
  std::vector<std::string> stray;
  std::istringstream lines(read("fds"));
  for (std::string line; std::getline(lines, line);) {
    int fd = std::stoi(line);
    if (fd > STDERR_FILENO && !inherited.contains(line) &&
        line.substr(line.find(' ') + 1) != script.string()) {
      stray.push_back(line);
    }
  }
  EXPECT_THAT(stray, IsEmpty());
}

}  // namespace
}  // namespace quillory::shell
