#include "app/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "library/library_file.h"
#include "store/sqlite.h"
#include "support/temp_dir.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned mode_of(const fs::path& file) {
  struct stat status {};
  return ::stat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

struct Answer {
  int status;
  std::string out;
  std::string err;
};

// A library in a data folder, held open the way the running program holds it, so that its
// write-ahead log and shared-memory files exist beside it.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = dir_.path() / "data";
    auto opened = library::open_library(database());
    ASSERT_TRUE(opened.ok()) << opened.error();
    live_ = std::move(opened).value();
    ASSERT_TRUE(store::exec(live_.get(),
                            "INSERT INTO prompts (id, title, content, created_at, updated_at)"
                            " VALUES ('p1', '周报', '本周', 'x', 'x')")
                    .ok());
    old_umask_ = ::umask(022);
  }
  void TearDown() override { ::umask(old_umask_); }

  fs::path database() const { return data_ / "quillory.db"; }

  Answer run(std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_command_line(args, data_, out, err, [] {});
    return {status, out.str(), err.str()};
  }

  // The bytes of the library's files, to see that nothing touched them.
  std::string library_bytes() const {
    return bytes_of(database()) + '\n' + bytes_of(database().string() + "-wal");
  }

  testing::TempDir dir_;
  fs::path data_;
  store::Connection live_;
  mode_t old_umask_ = 0;
};

TEST_F(CommandLine, ExportAndBackupRefuseTheLibrarysOwnFilesAndChangeNothing) {
  const fs::path home = dir_.path();
  ASSERT_TRUE(fs::exists(database().string() + "-wal"));
  fs::create_directory_symlink(data_, home / "linked");
  fs::create_hard_link(database(), home / "hard-link.db");
  fs::create_symlink(database().string() + "-wal", home / "wal-link");
  std::ofstream(data_ / "window-state.json") << "{}";
  fs::create_directory(data_ / "backups");
  ASSERT_EQ(::mkfifo((home / "fifo").c_str(), 0600), 0);

  struct Case {
    fs::path target;
    std::string message;
  };
  const std::string own = "不能写入提示词库自己的文件：";
  const std::vector<Case> refused = {
      {database(), own},
      {home / "linked" / "quillory.db", own},
      {home / "hard-link.db", own},
      {database().string() + "-wal", own},
      {database().string() + "-shm", own},
      {home / "wal-link", own},
      {data_ / "window-state.json", own},
      {data_ / "new.json", own},
      {home / "linked" / "new.json", own},
      {data_ / "backups" / ".." / "quillory.db", own},
      {home / "fifo", "不是普通文件，不能写入："},
      {home, "不是普通文件，不能写入："},
  };
  const std::string before = library_bytes();
  const std::string window_state = bytes_of(data_ / "window-state.json");
  for (const auto& [target, message] : refused) {
    for (const std::string command : {"export", "backup"}) {
      const auto answer = run({command, target.string()});
      EXPECT_EQ(answer.status, 1) << command << ' ' << target;
      EXPECT_NE(answer.err.find(message + target.string()), std::string::npos)
          << command << ' ' << target << ": " << answer.err;
      EXPECT_EQ(answer.out, "");
      EXPECT_TRUE(library_bytes() == before) << command << ' ' << target;
    }
  }
  EXPECT_EQ(bytes_of(data_ / "window-state.json"), window_state);
  EXPECT_FALSE(fs::exists(data_ / "new.json"));
  EXPECT_TRUE(fs::is_fifo(home / "fifo"));
  EXPECT_TRUE(fs::is_symlink(home / "wal-link"));
}

// A link on the target's path that points elsewhere while the target is checked and at the data
// folder once the library is open: the write goes where the check looked, or nowhere.
TEST_F(CommandLine, ExportAndBackupNeverFollowALinkSwitchedToTheDataFolder) {
  const fs::path home = dir_.path();
  const fs::path safe = home / "safe";
  fs::create_directory(safe);
  const fs::path link = home / "switch";
  fs::create_directory_symlink(safe, link);
  std::atomic<bool> stop{false};
  std::thread switcher([&] {
    int switches = 0;
    for (bool to_data = true; !stop; to_data = !to_data) {
      const fs::path next = home / "switch.next";
      fs::create_directory_symlink(to_data ? data_ : safe, next);
      fs::rename(next, link);
      // Each way long enough for a whole check or a whole write, at varying moments.
      std::this_thread::sleep_for(std::chrono::microseconds(200 + (switches++ % 7) * 150));
    }
  });
  int written = 0;
  for (int round = 0; round < 1000 && bytes_of(database()).starts_with("SQLite format 3");
       ++round) {
    for (const std::string command : {"export", "backup"}) {
      const auto answer = run({command, (link / "quillory.db").string()});
      written += answer.status == 0 ? 1 : 0;
    }
  }
  stop = true;
  switcher.join();
  EXPECT_GT(written, 0);
  auto reopened = library::open_library(database());
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  auto count = store::prepare(reopened.value().get(), "SELECT count(*) FROM prompts");
  ASSERT_TRUE(count.ok()) << count.error();
  ASSERT_EQ(sqlite3_step(count.value().get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count.value().get(), 0), 1);
}

// A backups folder that is a link back to the data folder is no way into it.
TEST_F(CommandLine, ALinkedBackupsFolderLeadsNoWriteIntoTheDataFolder) {
  fs::create_directory_symlink(".", data_ / "backups");
  std::ofstream(data_ / "window-state.json") << "{}";
  const std::string before = library_bytes();
  for (const char* name : {"window-state.json", "palette-shortcut", "quillory.db", "new.json"}) {
    for (const std::string command : {"export", "backup"}) {
      const fs::path target = data_ / "backups" / name;
      const auto answer = run({command, target.string()});
      EXPECT_EQ(answer.status, 1) << command << ' ' << name;
      EXPECT_NE(answer.err.find("不能写入提示词库自己的文件："), std::string::npos) << answer.err;
    }
  }
  EXPECT_TRUE(bytes_of(data_ / "window-state.json") == "{}");
  EXPECT_FALSE(fs::exists(data_ / "palette-shortcut"));
  EXPECT_FALSE(fs::exists(data_ / "new.json"));
  EXPECT_TRUE(library_bytes() == before);
}

// Paths and file contents reach the terminal without the controls that would drive it: each
// message stays one line.
TEST_F(CommandLine, EchoesNoControlCharacterOfAPathOrAFile) {
  const fs::path home = dir_.path();
  const std::string odd =
      "a\x1b]0;title\x07\x1b[31mb\nc\r\xc2\x9b"
      "d";
  const fs::path trigger_library = home / "trigger.db";
  {
    auto db = library::open_library(trigger_library);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(
        store::exec(
            db.value().get(),
            ("CREATE TRIGGER \"" + odd + "\" AFTER UPDATE ON prompts BEGIN SELECT 1; END").c_str())
            .ok());
  }
  const std::vector<std::vector<std::string>> cases = {
      {"export", (home / (odd + ".json")).string()},
      {"backup", (home / (odd + ".db")).string()},
      {"import", (home / (odd + "-missing.json")).string()},
      {"restore", (home / (odd + "-missing.db")).string()},
      {"restore", trigger_library.string()},
      {"export", (home / odd / "x.json").string()},
      {odd},
  };
  for (const auto& args : cases) {
    const auto answer = run(args);
    const std::string said = answer.out + answer.err;
    const auto first_line = said.substr(0, said.find('\n') + 1);
    EXPECT_EQ(
        std::count_if(first_line.begin(), first_line.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
        1)
        << args[0] << ": " << said;
    EXPECT_EQ(said.find("\xc2\x9b"), std::string::npos) << args[0] << ": " << said;
    EXPECT_NE(said.find("b c"), std::string::npos) << args[0] << ": " << said;
  }
}

TEST_F(CommandLine, ExportAndBackupWriteOtherFilesPrivatelyOrWithTheModeTheyReplace) {
  const fs::path home = dir_.path();
  fs::create_directory(data_ / "backups");
  struct Case {
    std::string command;
    fs::path target;
    unsigned old_mode;  // 0: no file there before
    unsigned mode;
  };
  const std::vector<Case> cases = {
      {"export", home / "library.json", 0, 0600},
      {"export", home / "shared.json", 0644, 0644},
      {"export", data_ / "backups" / "library.json", 0, 0600},
      {"backup", home / "copy.db", 0, 0600},
      {"backup", home / "group.db", 0640, 0640},
  };
  for (const auto& [command, target, old_mode, mode] : cases) {
    if (old_mode != 0) {
      std::ofstream(target) << "old";
      fs::permissions(target, static_cast<fs::perms>(old_mode));
    }
    const auto answer = run({command, target.string()});
    EXPECT_EQ(answer.status, 0) << command << ' ' << target << ": " << answer.err;
    EXPECT_NE(bytes_of(target), "old") << target;
    EXPECT_EQ(mode_of(target), mode) << std::oct << target;
  }
  EXPECT_NE(bytes_of(home / "library.json").find("\"周报\""), std::string::npos);
}

TEST_F(CommandLine, ImportAnswersWhatItCannotReadWithAMessageAndChangesNothing) {
  const fs::path home = dir_.path();
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(home / name, std::ios::binary) << text;
    return home / name;
  };
  fs::create_directory(home / "folder.json");
  ASSERT_EQ(::mkfifo((home / "fifo.json").c_str(), 0600), 0);
  const std::pair<fs::path, std::string> cases[] = {
      {write("nested.json", R"([{"title":)" + std::string(75'000, '[') + std::string(75'000, ']') +
                                R"(,"content":"b"}])"),
       "嵌套超过 64 层"},
      {write("number.json", R"([{"title":"a","content":"b","n":1e999}])"), "数字 1e999 超出范围"},
      {write("type.json", R"({"format":"quillory-library","version":1,"prompts":{"a":1}})"),
       "prompts 应为列表"},
      {home / "folder.json", "不是普通文件"},
      {home / "fifo.json", "不是普通文件"},
      {write("empty-title.json", R"([{"title":"","content":"b"}])"), "[0].title 为空"},
      {write("latin1.json", "[{\"title\":\"caf\xe9\",\"content\":\"b\"}]"),
       "文件不是 UTF-8 编码：第 1 行第 15 列"},
  };
  const std::string before = library_bytes();
  for (const auto& [file, message] : cases) {
    const auto answer = run({"import", file.string()});
    EXPECT_EQ(answer.status, 1) << file;
    EXPECT_TRUE(answer.err.starts_with("导入失败")) << answer.err;
    EXPECT_NE(answer.err.find(message), std::string::npos) << answer.err;
    EXPECT_EQ(answer.out, "");
    EXPECT_TRUE(library_bytes() == before) << file;
  }
}

// A data folder that cannot be looked into (here a link to itself; as a user, one without
// permissions) is said in Chinese, as every other refusal.
TEST_F(CommandLine, BackupWithAnUnreadableDataFolderSaysSo) {
  const fs::path loop = dir_.path() / "loop";
  fs::create_directory_symlink(loop, loop);
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(run_command_line({"backup"}, loop, out, err, [] {}), 1);
  EXPECT_TRUE(err.str().starts_with("无法读取数据目录 " + loop.string() + "：")) << err.str();
}

// Stored texts may hold terminal controls (C0, DEL and C1): listed, none reaches the terminal and
// each prompt stays one line.
TEST_F(CommandLine, ListShowsNoControlCharactersInAnyField) {
  const auto file = dir_.path() / "controls.json";
  std::ofstream(file) << R"({"format":"quillory-library","version":1,"prompts":[{)"
                      << R"("id":"\u001b[2J\u001b[H","title":"a\nfake\tline\u009b31m",)"
                      << R"("content":"c","tags":["t\r\u007f"]}]})";
  ASSERT_EQ(run({"import", file.string()}).status, 0);
  const auto listed = run({"list"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2) << listed.out;
  EXPECT_EQ(listed.out.find('\x1b'), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find('\r'), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find('\x7f'), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("\xc2\x9b"), std::string::npos) << listed.out;
}

// Arguments that do not start the window are answered without one, before any display is opened.
TEST(CommandLineArguments, OnlyTheWindowsOwnOptionsStartTheWindow) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{}, false},          {{"--hidden"}, false}, {{"--automation", "--hidden"}, false},
      {{"palette"}, false}, {{"--bogus"}, true},   {{"--hidden", "--bogus"}, true},
      {{"-v"}, true},       {{"list"}, true},
  };
  for (const auto& [args, command] : cases) {
    std::vector<std::string> words = {"quillory"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) {
      argv.push_back(word.data());
    }
    EXPECT_EQ(is_command_line(static_cast<int>(argv.size()), argv.data()), command)
        << ::testing::PrintToString(args);
  }
}

TEST_F(CommandLine, AnswersEachCaseWithItsStatusAndMessage) {
  const fs::path missing = dir_.path() / "missing";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // the start of standard output
    std::string err;  // a part of standard error
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, 2, "", "未知选项：--bogus\n\n用法：quillory"},
      {{"-x", "list"}, 2, "", "未知选项：-x"},
      {{"frobnicate"}, 2, "", "未知命令：frobnicate"},
      {{"-v"}, 0, "Quillory ", ""},
      {{"--version"}, 0, "Quillory ", ""},
      {{"backup", (missing / "copy.db").string()}, 1, "", "文件夹不存在：" + missing.string()},
      {{"export", (missing / "copy.json").string()}, 1, "", "文件夹不存在：" + missing.string()},
  };
  for (const auto& [args, status, out, err] : cases) {
    const auto answer = run(args);
    EXPECT_EQ(answer.status, status) << args[0] << ": " << answer.err;
    EXPECT_TRUE(answer.out.starts_with(out)) << args[0] << ": " << answer.out;
    EXPECT_NE(answer.err.find(err), std::string::npos) << args[0] << ": " << answer.err;
  }
  EXPECT_EQ(run({"-v"}).out, run({"--version"}).out);
  EXPECT_FALSE(fs::exists(missing));
}

// On a terminal the columns line up by the width each character takes there (two for a Chinese
// one) and a long title is cut rather than wrapped; through a pipe the rows stay tab-separated.
TEST_F(CommandLine, ListFitsATerminalAndStaysTabSeparatedThroughAPipe) {
  const auto file = dir_.path() / "more.json";
  std::ofstream(file) << R"({"format":"quillory-library","version":1,"prompts":[{"id":"p2",)"
                      << R"("title":"周报周报周报周报","content":"c","tags":["工作"]}]})";
  ASSERT_EQ(run({"import", file.string()}).status, 0);
  struct Case {
    std::size_t columns;
    std::string out;
  };
  const Case cases[] = {
      {0, "p1\t周报\t\np2\t周报周报周报周报\t工作\n"},
      {80,
       "ID  标题              标签\n"
       "p1  周报\n"
       "p2  周报周报周报周报  工作\n"},
      {20,
       "ID  标题        标签\n"
       "p1  周报\n"
       "p2  周报周...   工作\n"},
  };
  for (const auto& [columns, expected] : cases) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run_command_line(
                  {"list"}, data_, out, err, [] {}, columns),
              0)
        << err.str();
    EXPECT_EQ(out.str(), expected) << columns;
  }
}

TEST(CommandLineList, AnEmptyLibrarySaysSoAndWritesNoRow) {
  testing::TempDir dir;
  for (const std::size_t columns : {0, 80}) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run_command_line(
                  {"list"}, dir.path(), out, err, [] {}, columns),
              0);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "提示词库为空\n");
  }
}

// The library holds times in two forms (the page's ISO form and the store's own, in any of its
// time fields): an export of such a library imports into another one whole.
TEST_F(CommandLine, AnExportHoldingEitherTimeFormInEveryFieldImports) {
  ASSERT_TRUE(store::exec(live_.get(),
                          "INSERT INTO prompts (id, title, content, created_at, updated_at,"
                          " last_used_at) VALUES ('p2', '翻译', '译成英文', '2026-01-02 03:04:05',"
                          " '2026-01-02 03:04:05', '2026-03-04T05:06:07.890Z');"
                          "UPDATE prompts SET created_at = '2026-01-01T00:00:00.000Z',"
                          " updated_at = '2026-01-01T00:00:00.000Z' WHERE id = 'p1'")
                  .ok());
  const auto file = dir_.path() / "library.json";
  ASSERT_EQ(run({"export", file.string()}).status, 0);
  std::ostringstream out;
  std::ostringstream err;
  const fs::path other = dir_.path() / "other";
  ASSERT_EQ(run_command_line({"import", file.string()}, other, out, err, [] {}), 0) << err.str();
  std::ostringstream exported;
  ASSERT_EQ(run_command_line({"export"}, other, exported, err, [] {}), 0) << err.str();
  EXPECT_EQ(exported.str(), run({"export"}).out);
}

TEST_F(CommandLine, ExportToADashWritesStandardOutput) {
  const auto answer = run({"export", "-"});
  EXPECT_EQ(answer.status, 0) << answer.err;
  EXPECT_NE(answer.out.find("\"周报\""), std::string::npos);
  EXPECT_FALSE(fs::exists("-"));
}

}  // namespace
}  // namespace quillory
