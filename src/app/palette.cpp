#include "app/palette.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "app/config.h"
#include "base/file_reading.h"
#include "base/files.h"
#include "base/text.h"
#include "bridge/contract.h"
#include "bridge/shortcut_rule.h"

namespace quillory {

namespace {

Result<std::filesystem::path> shortcut_file(shell::App& app) {
  auto dir = app.app_data_dir();
  if (!dir) {
    return fail(dir.error());
  }
  return dir.value() / kPaletteShortcutFile;
}

// What the desktop lists the combination by.
constexpr const char* kShortcutDescription = "打开快速粘贴";

// A line of a few printable characters is all a combination needs.
constexpr std::size_t kMaxShortcutBytes = 256;

template <std::size_t N>
bool any_of_names(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::any_of(names.begin(), names.end(),
                     [name](std::string_view known) { return same_name(name, known); });
}

// The stored combination, or the default one when there is none or it cannot be used; the
// reason for ignoring a file goes to standard error in one line that repeats none of it.
std::string stored_shortcut(shell::App& app) {
  const std::string fallback(kDefaultPaletteShortcut);
  auto file = shortcut_file(app);
  if (!file) {
    return fallback;
  }
  auto stored = read_shortcut_file(file.value());
  if (!stored) {
    std::fprintf(stderr, "忽略 %s：%s\n", std::string(kPaletteShortcutFile).c_str(),
                 stored.error().c_str());
    std::fflush(stderr);
    return fallback;
  }
  return stored.value().value_or(fallback);
}

// The refusal as the user reads it.
std::string refusal_text(const shell::ShortcutRefusal& refusal, const std::string& accelerator) {
  switch (refusal.reason) {
    case shell::ShortcutRefusal::Reason::NoGlobalKeys:
    case shell::ShortcutRefusal::Reason::ThroughDesktop:
      return "此桌面不允许程序占用全局快捷键：请在桌面的键盘设置中为命令 " + std::string(kCommand) +
             " " + std::string(kPaletteAction) + " 设置快捷键";
    case shell::ShortcutRefusal::Reason::NotAKey:
      return "无法识别的快捷键: " + accelerator;
    case shell::ShortcutRefusal::Reason::Taken:
      break;
  }
  return "快捷键 " + refusal.shown + " 已被其他程序占用，请换一个组合";
}

}  // namespace

Result<std::optional<std::string>> read_shortcut_file(const std::filesystem::path& file) {
  auto read = read_regular_file(file, kMaxShortcutBytes);
  if (const auto* problem = std::get_if<FileProblem>(&read)) {
    if (problem->kind == FileProblem::Kind::Missing) {
      return std::optional<std::string>();
    }
    return fail(file_problem_text(*problem, kMaxShortcutBytes));
  }
  std::string text = std::move(std::get<std::string>(read));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) {
    return std::optional<std::string>();
  }
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; })) {
    return fail("内容不是快捷键");
  }
  if (const std::string why = unusable_shortcut(text); !why.empty()) {
    return fail(why);
  }
  return std::optional(std::move(text));
}

std::string unusable_shortcut(std::string_view accelerator) {
  namespace rule = bridge::shortcut_rule;
  bool control = false;
  bool other = false;  // Alt or Super, or a modifier like them
  while (accelerator.starts_with('<')) {
    const auto end = accelerator.find('>');
    if (end == std::string_view::npos) {
      return std::string(rule::kNotAShortcut);
    }
    const auto name = accelerator.substr(1, end - 1);
    control = control || any_of_names(name, rule::kControl);
    other = other || any_of_names(name, rule::kOtherModifiers);
    accelerator.remove_prefix(end + 1);
  }
  if (accelerator.empty()) {
    return std::string(rule::kNotAShortcut);
  }
  const bool function_key = accelerator.size() >= 2 &&
                            accelerator.size() <= 1 + rule::kFunctionKeyMaxDigits &&
                            (accelerator[0] == 'F' || accelerator[0] == 'f') &&
                            std::all_of(accelerator.begin() + 1, accelerator.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
  if (!control && !other && !function_key) {
    return std::string(rule::kNeedsModifier);
  }
  // Every program the user types in answers these; the palette would take them from all.
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(accelerator[0])));
  if (control && !other && accelerator.size() == 1 &&
      rule::kEditingLetters.find(letter) != std::string_view::npos) {
    std::string text(rule::kEditingKey);
    return text.replace(text.find("{key}"), 5, 1,
                        static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  }
  return {};
}

void Palette::open(shell::App& app, std::optional<std::string> fill) {
  shell::Window* palette = app.get_window(kPaletteWindow);
  if (palette == nullptr) {
    return;
  }
  // Asked again while open, the focus is the palette's own: the window to go back to stays.
  if (!palette->visible()) {
    auto focused = app.focused_window();
    const std::lock_guard lock(mutex_);
    previous_ = std::move(focused);
  }
  static_cast<void>(palette->present_at_pointer());
  // Kept for the page when it does not listen yet, as when this opening made the window.
  if (auto sent = app.emit_to(kPaletteWindow, "palette-opened",
                              fill ? Json(std::move(*fill)) : Json(nullptr));
      !sent) {
    std::fprintf(stderr, "发送打开快速粘贴事件失败: %s\n", sent.error().c_str());
    std::fflush(stderr);
  }
}

void Palette::close(shell::App& app, bool give_back) {
  if (shell::Window* palette = app.get_window(kPaletteWindow)) {
    static_cast<void>(palette->hide());
  }
  std::unique_ptr<shell::ForeignWindow> previous;
  {
    const std::lock_guard lock(mutex_);
    previous = std::move(previous_);
  }
  if (give_back && previous) {
    previous->focus();
  }
}

void Palette::bind_shortcut(shell::App& app) {
  const std::string accelerator = stored_shortcut(app);
  const auto refused = app.bind_shortcut(accelerator, kShortcutDescription,
                                         [this](shell::App& pressed) { open(pressed); });
  const std::lock_guard lock(mutex_);
  accelerator_ = accelerator;
  problem_ = refused ? refusal_text(*refused, accelerator) : std::string();
  through_desktop_ = refused && refused->reason == shell::ShortcutRefusal::Reason::ThroughDesktop;
  // The desktop's portal answers later, and says on its own when it does not bind it.
  if (refused && !through_desktop_) {
    std::fprintf(stderr, "快速粘贴快捷键不可用: %s\n", problem_.c_str());
    std::fflush(stderr);
  }
}

Json Palette::shortcut(shell::App& app) const {
  std::string accelerator;
  std::string problem;
  bool through_desktop = false;
  {
    const std::lock_guard lock(mutex_);
    accelerator = accelerator_;
    problem = problem_;
    through_desktop = through_desktop_;
  }
  std::optional<std::string> note;
  if (through_desktop) {
    const shell::DesktopShortcut desktop = app.desktop_shortcut();
    switch (desktop.state) {
      case shell::DesktopShortcut::State::Bound:
        problem.clear();
        note = "已由桌面绑定" + (desktop.trigger.empty() ? "" : "（" + desktop.trigger + "）") +
               "，可在桌面的键盘设置中更改";
        break;
      case shell::DesktopShortcut::State::Asking:
        problem.clear();
        note = "正在请桌面绑定快捷键";
        break;
      case shell::DesktopShortcut::State::None:
        break;
    }
  }
  return bridge::answer_json(bridge::PaletteShortcutAnswer{
      .accelerator = accelerator,
      .problem = problem.empty() ? std::nullopt : std::optional(problem),
      .note = note});
}

Result<> Palette::set_shortcut(shell::App& app, const std::string& accelerator) {
  if (const std::string why = unusable_shortcut(accelerator); !why.empty()) {
    return fail(why);
  }
  if (app.desktop_shortcut().state == shell::DesktopShortcut::State::Bound) {
    return fail("快捷键由桌面绑定：请在桌面的键盘设置中更改");
  }
  if (const auto refused = app.bind_shortcut(accelerator, kShortcutDescription,
                                             [this](shell::App& pressed) { open(pressed); })) {
    return fail(refusal_text(*refused, accelerator));
  }
  {
    const std::lock_guard lock(mutex_);
    accelerator_ = accelerator;
    problem_.clear();
  }
  auto file = shortcut_file(app);
  if (!file) {
    return fail("无法保存快捷键: " + file.error());
  }
  if (auto written = replace_file_atomically(file.value(), accelerator + '\n'); !written) {
    return fail("无法保存快捷键: " + written.error());
  }
  return {};
}

}  // namespace quillory
