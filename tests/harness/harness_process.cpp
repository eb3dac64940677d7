#include "harness_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace quillory::harness {

namespace {

std::runtime_error system_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

HarnessProcess::HarnessProcess(const std::filesystem::path& data_dir) {
  // A harness that has ended must show up as a failed write, not end the caller.
  signal(SIGPIPE, SIG_IGN);
  int to_child[2];
  int from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
    throw system_error("pipe2");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  const std::string program = QUILLORY_BUILD_DIR "/quillory-harness";
  const std::string dir = data_dir.string();
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--data-dir"),
                        const_cast<char*>(dir.c_str()), nullptr};
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  if (spawned != 0) {
    close(to_child[1]);
    close(from_child[0]);
    throw std::runtime_error(program + ": " + std::strerror(spawned));
  }
  input_ = to_child[1];
  output_ = fdopen(from_child[0], "r");
  if (output_ == nullptr) {
    const auto error = system_error("fdopen");
    close(from_child[0]);
    kill_now();
    close(input_);
    throw error;
  }
}

HarnessProcess::~HarnessProcess() {
  if (pid_ > 0) {
    kill_now();
  }
  if (input_ >= 0) {
    close(input_);
  }
  std::fclose(output_);
}

bool HarnessProcess::send(const Json& request) {
  return send_line(request.dump());
}

bool HarnessProcess::send_line(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = write(input_, text.data() + sent, text.size() - sent);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

Json HarnessProcess::receive() {
  char* line = nullptr;
  std::size_t capacity = 0;
  const ssize_t length = getline(&line, &capacity, output_);
  const std::string text = length > 0 ? std::string(line, static_cast<std::size_t>(length)) : "";
  std::free(line);
  if (length <= 0) {
    throw std::runtime_error("the harness ended without an answer");
  }
  return Json::parse(text);
}

Json HarnessProcess::call(const Json& request) {
  if (!send(request)) {
    throw std::runtime_error("the harness no longer reads");
  }
  return receive();
}

int HarnessProcess::wait() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

int HarnessProcess::finish() {
  close(input_);
  input_ = -1;
  const int status = wait();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void HarnessProcess::kill_now() {
  kill(pid_, SIGKILL);
  wait();
}

}  // namespace quillory::harness
