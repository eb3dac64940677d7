#include "base/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace quillory {
namespace {

using testing::names_in;
using testing::TempDir;

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A child process in the middle of replacing file: its fill has written the partial file and a
// journal beside it and waits for a byte on a pipe before it goes on.
class WriterAtWork {
 public:
  explicit WriterAtWork(const std::filesystem::path& file) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(go_) != 0) {
      throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go_[1]);
      const auto done =
          replace_file_atomically(file, [&](const std::filesystem::path& partial) -> Result<> {
            std::ofstream(partial) << "the child's content";
            std::ofstream(partial.string() + "-journal") << "journal";
            char byte = 0;
            if (::write(ready[1], &byte, 1) != 1 || ::read(go_[0], &byte, 1) != 1) {
              _exit(2);
            }
            std::filesystem::remove(partial.string() + "-journal");
            return {};
          });
      _exit(done ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(go_[0]);
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1) {
      throw std::runtime_error("the writer did not start");
    }
    ::close(ready[0]);
  }
  ~WriterAtWork() {
    ::close(go_[1]);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  WriterAtWork(const WriterAtWork&) = delete;
  WriterAtWork& operator=(const WriterAtWork&) = delete;

  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Lets it finish and answers its exit status.
  int finish() {
    char byte = 0;
    int status = 0;
    if (::write(go_[1], &byte, 1) != 1 || ::waitpid(pid_, &status, 0) != pid_) {
      return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int go_[2] = {-1, -1};
};

bool is_partial_of(const std::string& name, const std::string& file) {
  return name.starts_with("." + file + ".partial-");
}

TEST(ReplaceFileAtomically, ReplacesTheWholeFileWithTheGivenPermissionsAndLeavesNothingBeside) {
  const TempDir dir;
  const auto file = dir.path() / "state.json";
  ASSERT_TRUE(replace_file_atomically(file, "old"));
  ASSERT_TRUE(replace_file_atomically(file, "new text", {.permissions = 0600}));

  EXPECT_EQ(read_text(file), "new text");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(ReplaceFileAtomically, AFailedFillOrAFullDiskKeepsTheOldFileWhole) {
  const TempDir dir;
  const auto file = dir.path() / "entry";
  ASSERT_TRUE(replace_file_atomically(file, "the old content"));

  auto refused =
      replace_file_atomically(file, [](const std::filesystem::path& partial) -> Result<> {
        std::ofstream(partial) << "half";
        return fail("the fill gave up");
      });
  EXPECT_EQ(refused.error(), "the fill gave up");
  {
    const testing::FileSizeLimit full_disk(4);
    auto cut = replace_file_atomically(file, "a much longer new content");
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().starts_with("cannot write " + file.string() + ": ")) << cut.error();
  }
  EXPECT_EQ(read_text(file), "the old content");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"entry"});
}

TEST(ReplaceFileAtomically, AProcessEndedMidWriteLeavesTheOldFileWhole) {
  const TempDir dir;
  const auto file = dir.path() / "entry";
  ASSERT_TRUE(replace_file_atomically(file, "the old content"));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static_cast<void>(
        replace_file_atomically(file, [](const std::filesystem::path& partial) -> Result<> {
          std::ofstream(partial) << "half of it";
          _exit(0);
        }));
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_text(file), "the old content");
}

TEST(ReplaceFileAtomically, FoldersAndFilesAlreadyThereAndTheCallersWording) {
  const TempDir dir;
  const auto nested = dir.path() / "a" / "b" / "file";
  auto missing = replace_file_atomically(nested, "x");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(
      missing.error().starts_with("cannot create a file in " + nested.parent_path().string()))
      << missing.error();
  ASSERT_TRUE(replace_file_atomically(nested, "x", {.create_folder = true}));
  EXPECT_EQ(read_text(nested), "x");

  // The first file made stays; the call still succeeds.
  ASSERT_TRUE(replace_file_atomically(nested, "y", {.keep_existing = true}));
  EXPECT_EQ(read_text(nested), "x");
  EXPECT_EQ(names_in(nested.parent_path()), std::vector<std::string>{"file"});

  std::ofstream(dir.path() / "in-the-way") << "a file";
  auto worded = replace_file_atomically(
      dir.path() / "in-the-way" / "file", "x",
      {.create_folder = true, .wording = [](const FileFailure& failure) {
         return failure.step == FileFailure::Step::CreateFolder ? "无法创建文件夹" : "?";
       }});
  EXPECT_EQ(worded.error(), "无法创建文件夹");
}

TEST(ReplaceFileAtomically, AKilledWritersPartialFileGoesAtTheNextWriteOfTheSameFile) {
  const TempDir dir;
  const auto file = dir.path() / "entry";
  ASSERT_TRUE(replace_file_atomically(file, "the old content"));
  {
    WriterAtWork writer(file);
    writer.kill();
  }
  {
    WriterAtWork writer(dir.path() / "other");
    writer.kill();
  }
  auto names = names_in(dir.path());
  ASSERT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& name) { return is_partial_of(name, "entry"); }),
            2)
      << "the killed writer left its partial file and journal";

  ASSERT_TRUE(replace_file_atomically(file, "new"));
  names = names_in(dir.path());
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& name) { return is_partial_of(name, "entry"); }),
            0);
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& name) { return is_partial_of(name, "other"); }),
            2)
      << "another file's leftovers wait for its own next write";

  // A journal whose partial file is gone, and a folder of all kinds of names.
  std::ofstream(dir.path() / ".entry.partial-a1B2c3-journal") << "journal";
  std::filesystem::create_directory(dir.path() / ".dir.partial-Z9y8X7");
  std::ofstream(dir.path() / ".entry.partial-short") << "not one of ours";
  std::ofstream(dir.path() / "entry.partial-a1B2c3") << "not hidden, not ours";
  remove_abandoned_partials(dir.path());
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{".dir.partial-Z9y8X7", ".entry.partial-short", "entry",
                                      "entry.partial-a1B2c3"}));
  EXPECT_EQ(read_text(file), "new");
}

// Two processes may write the same file at once (the command line and the window): each keeps
// its own partial file, and the last one put in place wins.
TEST(ReplaceFileAtomically, AWriterAtWorkKeepsItsPartialFileWhileAnotherWrites) {
  const TempDir dir;
  const auto file = dir.path() / "entry";
  WriterAtWork writer(file);
  ASSERT_TRUE(replace_file_atomically(file, "the parent's content"));
  remove_abandoned_partials(dir.path());
  auto names = names_in(dir.path());
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& name) { return is_partial_of(name, "entry"); }),
            2);

  ASSERT_EQ(writer.finish(), 0);
  EXPECT_EQ(read_text(file), "the child's content");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"entry"});
}

}  // namespace
}  // namespace quillory
