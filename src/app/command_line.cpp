#include "app/command_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iostream>

#include "app/config.h"
#include "app/instance.h"
#include "app/library_actions.h"
#include "app/palette.h"
#include "library/backups.h"
#include "library/exchange.h"
#include "library/library_file.h"
#include "platform/linux/paths.h"
#include "platform/linux/running_instance.h"
#include "store/migrations.h"

namespace quillory {

namespace {

constexpr std::string_view kUsage =
    "用法：quillory [命令]\n"
    "\n"
    "不带命令时启动 Quillory 窗口。带命令时在提示词库上执行后退出，不需要图形界面：\n"
    "  export [文件]     把整个提示词库导出为 JSON 文档（不给文件或给 - 时写到标准输出）\n"
    "  import 文件       导入 JSON 文档或提示词列表，与现有提示词合并\n"
    "  backup [文件]     备份数据库（不给文件时写入数据目录的 backups/，即当天的备份）\n"
    "  restore 文件      用备份或另一个 Quillory 数据库替换当前提示词库（先备份当前的）\n"
    "  list [--json]     列出提示词：ID、标题、标签，每行一条，最新的在前\n"
    "  palette           打开快速粘贴窗口（在运行中的 Quillory 里；没有时启动它）\n"
    "  -h, --help        显示本帮助\n"
    "  -v, --version     显示版本\n"
    "\n"
    "退出状态：0 成功，1 文件有误或操作被拒绝，2 用法错误。\n";

// Control characters (C0, DEL and C1) would break the one-line-per-prompt form or drive the
// terminal: every text from a file or an argument is printed through this.
std::string one_line(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // C1 controls are U+0080 to U+009F, written C2 80 to C2 9F.
    const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c1) {
      ++i;
    }
    out += c < 0x20 || c == 0x7F || c1 ? ' ' : text[i];
  }
  return out;
}

struct Context {
  const std::filesystem::path& data_dir;
  std::ostream& out;
  std::ostream& err;
  const std::function<void()>& library_changed;
  std::size_t terminal_columns;

  std::filesystem::path library() const { return data_dir / store::kDatabaseFile; }
  std::filesystem::path backups() const { return data_dir / library::kBackupFolder; }

  int refused(const std::string& message) const {
    err << one_line(message) << '\n';
    return kCommandRefused;
  }

  int finish(const Result<ActionDone>& done) const {
    if (!done) {
      return refused(done.error());
    }
    out << one_line(done.value().message) << '\n';
    if (done.value().library_changed) {
      library_changed();
    }
    return kCommandDone;
  }
};

int usage_error(std::ostream& err, const std::string& problem) {
  err << one_line(problem) << "\n\n" << kUsage;
  return kCommandUsage;
}

int export_library(const Context& context, const std::vector<std::string>& args) {
  if (!args.empty() && args[0] != "-") {
    return context.finish(export_library_to(context.data_dir, args[0]));
  }
  auto document = library_document(context.data_dir);
  if (!document) {
    return context.refused(document.error());
  }
  context.out << library::document_text(document.value()) << std::flush;
  return context.out ? kCommandDone : context.refused("导出失败：无法写入标准输出");
}

int import_library(const Context& context, const std::vector<std::string>& args) {
  return context.finish(import_library_from(context.data_dir, args[0]));
}

int backup_library(const Context& context, const std::vector<std::string>& args) {
  std::error_code error;
  if (!std::filesystem::exists(context.library(), error)) {
    if (error) {
      return context.refused("无法读取数据目录 " + context.data_dir.string() + "：" +
                             library::reason(error));
    }
    return context.refused("还没有提示词库，无需备份");
  }
  if (!args.empty()) {
    return context.finish(backup_library_to(context.data_dir, args[0]));
  }
  auto made = library::daily_backup(context.library(), context.backups(),
                                    library::local_day(std::chrono::system_clock::now()), true);
  if (!made) {
    return context.refused("备份失败：" + made.error());
  }
  context.out << one_line("已备份到 " + made.value()->string()) << '\n';
  return kCommandDone;
}

int restore_library(const Context& context, const std::vector<std::string>& args) {
  return context.finish(restore_library_from(context.data_dir, args[0]));
}

// The columns a character takes on a terminal: two for East Asian wide and fullwidth ones.
std::size_t char_width(char32_t c) {
  constexpr std::pair<char32_t, char32_t> kWide[] = {
      {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF}, {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
      {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
      {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
  };
  return std::any_of(std::begin(kWide), std::end(kWide),
                     [c](const auto& range) { return c >= range.first && c <= range.second; })
             ? 2
             : 1;
}

// The characters of a UTF-8 text as (byte length, columns); a stray byte counts as one column.
std::vector<std::pair<std::size_t, std::size_t>> characters(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + size > text.size()) {
      out.emplace_back(1, 1);
      ++i;
      continue;
    }
    char32_t c = size == 1 ? lead : static_cast<char32_t>(lead & (0xFF >> (size + 1)));
    for (std::size_t k = 1; k < size; ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.emplace_back(size, char_width(c));
    i += size;
  }
  return out;
}

std::size_t text_width(std::string_view text) {
  std::size_t width = 0;
  for (const auto& [size, columns] : characters(text)) {
    width += columns;
  }
  return width;
}

// text in exactly width columns: padded with spaces, or cut with "..." when longer.
std::string fitted(const std::string& text, std::size_t width) {
  if (text_width(text) > width) {
    std::string cut;
    std::size_t used = 0;
    std::size_t at = 0;
    for (const auto& [size, columns] : characters(text)) {
      if (used + columns + 3 > width) {
        break;
      }
      cut += text.substr(at, size);
      used += columns;
      at += size;
    }
    return cut + "..." + std::string(width - used - 3, ' ');
  }
  return text + std::string(width - text_width(text), ' ');
}

// A table of id, title and tags as wide as the terminal: a title longer than its column is cut
// rather than wrapped, so each prompt stays one row.
void print_table(std::ostream& out, const std::vector<std::array<std::string, 3>>& rows,
                 std::size_t columns) {
  constexpr std::size_t kGap = 2;
  constexpr std::size_t kMinTitle = 10;
  std::array<std::size_t, 3> widths{};
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < 3; ++i) {
      widths[i] = std::max(widths[i], text_width(row[i]));
    }
  }
  constexpr std::size_t kMinTags = 6;
  widths[2] = std::min(widths[2], std::max(columns / 4, kMinTags));
  const std::size_t rest =
      columns > widths[0] + widths[2] + 2 * kGap ? columns - widths[0] - widths[2] - 2 * kGap : 0;
  widths[1] = std::min(widths[1], std::max(rest, kMinTitle));
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < 3; ++i) {
      line += (i == 0 ? "" : std::string(kGap, ' ')) + fitted(row[i], widths[i]);
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
  }
}

int list_library(const Context& context, const std::vector<std::string>& args) {
  auto document = library_document(context.data_dir);
  if (!document) {
    return context.refused(document.error());
  }
  const Json& prompts = document.value()["prompts"];
  if (!args.empty()) {
    Json listed = Json::array();
    for (const auto& prompt : prompts) {
      listed.push_back(
          {{"id", prompt["id"]}, {"title", prompt["title"]}, {"tags", prompt["tags"]}});
    }
    context.out << library::document_text(listed);
    return kCommandDone;
  }
  // A message, not a row: standard output stays empty for a script that counts rows.
  if (prompts.empty()) {
    context.err << "提示词库为空\n";
    return kCommandDone;
  }
  std::vector<std::array<std::string, 3>> rows;
  if (context.terminal_columns != 0) {
    rows.push_back({"ID", "标题", "标签"});
  }
  for (const auto& prompt : prompts) {
    std::string tags;
    for (const auto& tag : prompt["tags"]) {
      tags += (tags.empty() ? "" : ", ") + tag.get<std::string>();
    }
    rows.push_back({one_line(prompt["id"].get<std::string>()),
                    one_line(prompt["title"].get<std::string>()), one_line(tags)});
  }
  if (context.terminal_columns != 0) {
    print_table(context.out, rows, context.terminal_columns);
    return kCommandDone;
  }
  for (const auto& [id, title, tags] : rows) {
    context.out << id << '\t' << title << '\t' << tags << '\n';
  }
  return kCommandDone;
}

struct Command {
  std::string_view name;
  std::size_t min_args;
  std::size_t max_args;
  int (*run)(const Context&, const std::vector<std::string>&);
};

constexpr Command kCommands[] = {
    {"export", 0, 1, export_library}, {"import", 1, 1, import_library},
    {"backup", 0, 1, backup_library}, {"restore", 1, 1, restore_library},
    {"list", 0, 1, list_library},
};

}  // namespace

bool is_command_line(int argc, char** argv) {
  if (argc < 2) {
    return false;
  }
  // `palette` asks the running window for its palette: a start of the window, not a command.
  if (argv[1] == kPaletteAction) {
    return false;
  }
  // Only the window's own options start it; anything else is answered here, before a display is
  // opened, so that a mistyped option is a usage error even where there is no display.
  return std::any_of(argv + 1, argv + argc, [](std::string_view arg) {
    return arg != kStartHidden && arg != kAutomationOption;
  });
}

int run_command_line(const std::vector<std::string>& args, const std::filesystem::path& data_dir,
                     std::ostream& out, std::ostream& err,
                     const std::function<void()>& library_changed, std::size_t terminal_columns) {
  if (args.empty()) {
    return usage_error(err, "缺少命令");
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    out << kUsage;
    return kCommandDone;
  }
  if (args[0] == "--version" || args[0] == "-v") {
    out << kProductName << ' ' << kVersion << '\n';
    return kCommandDone;
  }
  for (const auto& command : kCommands) {
    if (args[0] != command.name) {
      continue;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (rest.size() < command.min_args || rest.size() > command.max_args) {
      return usage_error(err, "命令 " + args[0] + " 的参数个数不对");
    }
    if (command.name == "list" && !rest.empty() && rest[0] != "--json") {
      return usage_error(err, "list 只接受 --json");
    }
    const Context context{data_dir, out, err, library_changed, terminal_columns};
    return command.run(context, rest);
  }
  return usage_error(err, (args[0].starts_with('-') ? "未知选项：" : "未知命令：") + args[0]);
}

namespace {

// The width of the terminal standard output shows on, or 0 when it is not a terminal.
std::size_t terminal_columns() {
  if (::isatty(STDOUT_FILENO) == 0) {
    return 0;
  }
  winsize size{};
  constexpr std::size_t kUsualColumns = 80;
  return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col != 0 ? size.ws_col
                                                                            : kUsualColumns;
}

}  // namespace

int command_line_main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto data_dir = shell::app_data_dir(std::string(kIdentifier));
  if (!data_dir) {
    std::cerr << one_line("无法获取数据目录：" + data_dir.error()) << '\n';
    return kCommandRefused;
  }
  // Whatever a file or the system does to a command, it ends with a message and status 1.
  try {
    return run_command_line(
        args, data_dir.value(), std::cout, std::cerr,
        [] {
          shell::activate_in_running_instance(std::string(kIdentifier),
                                              std::string(kLibraryChangedAction));
        },
        terminal_columns());
  } catch (const std::exception& error) {
    std::cerr << one_line(std::string("操作失败：") + error.what()) << '\n';
    return kCommandRefused;
  }
}

}  // namespace quillory
