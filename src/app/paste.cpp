#include "app/paste.h"

#include <array>
#include <cstdio>
#include <utility>

#include "bridge/contract.h"

namespace quillory {

namespace {

constexpr const char* kSimulatePaste = "simulate_paste";

// The choices of the settings' 粘贴按键, in the order of the page's names (bridge::kPasteKeys),
// and as the user presses them.
struct KeyChoice {
  shell::PasteKey key;
  const char* pressed;
};
constexpr std::array<KeyChoice, 4> kKeyChoices{{
    {shell::PasteKey::Automatic, "Ctrl+V"},
    {shell::PasteKey::CtrlV, "Ctrl+V"},
    {shell::PasteKey::CtrlShiftV, "Ctrl+Shift+V"},
    {shell::PasteKey::ShiftInsert, "Shift+Insert"},
}};
static_assert(kKeyChoices.size() == bridge::kPasteKeys.size(),
              "a paste key of src/bridge/contract.json without its keys here");

std::string mechanism_name(shell::PasteMechanismKind kind) {
  switch (kind) {
    case shell::PasteMechanismKind::VirtualKeyboard:
      return "Wayland 虚拟键盘";
    case shell::PasteMechanismKind::RemoteDesktopPortal:
      return "远程桌面门户";
    case shell::PasteMechanismKind::X11Keys:
      break;
  }
  return "X11 键盘模拟";
}

// The settings' line: the portal's way needs the user once, which they are told beforehand.
std::string mechanism_line(shell::PasteMechanismKind kind) {
  if (kind == shell::PasteMechanismKind::RemoteDesktopPortal) {
    return mechanism_name(kind) + "（首次粘贴时请在系统对话框中允许）";
  }
  return mechanism_name(kind);
}

std::string fault_text(const shell::MechanismFault& fault) {
  using Reason = shell::MechanismFault::Reason;
  std::string why;
  switch (fault.reason) {
    case Reason::ToolNotFound:
      why = "找不到 " + fault.tool;
      break;
    case Reason::ToolNotStarted:
      why = fault.tool + ": " + fault.detail;
      break;
    case Reason::ToolSaid:
      why = fault.detail;
      break;
    case Reason::ToolExited:
      why = fault.tool + " 以状态 " + fault.detail + " 结束";
      break;
    case Reason::ToolKilled:
      why = fault.tool + " 被信号 " + fault.detail + " 结束";
      break;
    case Reason::NoDisplay:
      why = "无法连接 X 服务器 " + fault.detail;
      break;
    case Reason::NoSyntheticKeys:
      why = "X 服务器 " + fault.detail + " 没有 XTEST 扩展，不接受模拟按键";
      break;
    case Reason::NoKeycode:
      why = "键盘映射中没有 " + fault.detail + " 键";
      break;
    case Reason::SelectionNotTaken:
      why = "无法设置 " + fault.tool + " 选区：" + fault.detail;
      break;
    case Reason::PortalError:
      why = fault.tool.empty() ? fault.detail : fault.tool + ": " + fault.detail;
      break;
    case Reason::PortalNoKeyboard:
      why = "未获准使用键盘";
      break;
    case Reason::PortalRefused:
      why = "在系统对话框中被拒绝，下次粘贴时将再次询问";
      break;
    case Reason::PortalEnded:
      why = "门户中止了 " + fault.tool + " 请求";
      break;
    case Reason::PortalNoAnswer:
      why = fault.tool == "Start" ? "系统对话框 " + fault.detail + " 秒内未获允许"
                                  : "门户 " + fault.detail + " 秒内未回应 " + fault.tool + " 请求";
      break;
    case Reason::PortalSessionClosed:
      why = "远程交互已被关闭，下次粘贴时将再次询问";
      break;
  }
  return mechanism_name(fault.mechanism) + "不可用（" + why + "）";
}

std::string reasons_text(const shell::PasteFailure& failure) {
  if (failure.not_copied) {
    return "桌面没有接受复制的内容（复制时本程序的窗口没有键盘焦点）";
  }
  std::string reasons;
  for (const auto& fault : failure.faults) {
    reasons += (reasons.empty() ? "" : "；") + fault_text(fault);
  }
  return reasons.empty() ? "此桌面没有发送按键的方式" : reasons;
}

Result<KeyChoice> key_choice(const Json& args) {
  const auto key = args.find("key");
  if (key == args.end() || key->is_null()) {
    return kKeyChoices.front();
  }
  std::string expected;
  for (std::size_t index = 0; index < kKeyChoices.size(); ++index) {
    if (key->is_string() && key->get<std::string>() == bridge::kPasteKeys[index]) {
      return kKeyChoices[index];
    }
    expected += (index == 0                        ? ""
                 : index + 1 == kKeyChoices.size() ? " or "
                                                   : ", ") +
                std::string(bridge::kPasteKeys[index]);
  }
  return fail(shell::argument_error(kSimulatePaste, "key",
                                    "expected " + expected + ", found " + key->dump()));
}

}  // namespace

std::string paste_failure_text(const shell::PasteFailure& failure) {
  return "无法自动粘贴：" + reasons_text(failure);
}

Result<> paste_or_tell(shell::App& app, const Json& args) {
  auto choice = key_choice(args);
  if (!choice) {
    return fail(choice.error());
  }
  shell::PasteRequest request;
  request.key = choice.value().key;
  if (const auto text = args.find("text"); text != args.end() && text->is_string()) {
    request.text = text->get<std::string>();
  }
  if (const auto restore = args.find("restore"); restore != args.end() && restore->is_string()) {
    request.restore = restore->get<std::string>();
  }
  const auto failure = app.keystrokes().paste(request);
  if (!failure) {
    return {};
  }
  const std::string reason = paste_failure_text(*failure);
  std::fprintf(stderr, "%s\n", reason.c_str());
  std::fflush(stderr);
  const auto title = args.find("title");
  const std::string named =
      title != args.end() && title->is_string() ? "「" + title->get<std::string>() + "」" : "";
  // Told to paste only what the clipboard holds.
  if (failure->not_copied) {
    app.notify("未能复制" + named, reason);
  } else {
    app.notify("已复制" + named + "，请按 " + choice.value().pressed + " 粘贴", reason);
  }
  return fail(reason);
}

Json paste_mechanism(shell::App& app) {
  const auto readiness = app.keystrokes().readiness();
  // The pasted text stays: such a desktop would not take the earlier one back from the program
  // once the focus is in the window pasted into.
  const std::optional<std::string> restore_unavailable =
      app.clipboard_needs_focus()
          ? std::optional<std::string>(
                "此桌面只在本程序的窗口有焦点时接受剪贴板内容，粘贴后无法恢复原来的内容")
          : std::nullopt;
  if (readiness.mechanism) {
    return bridge::answer_json(
        bridge::PasteMechanismAnswer{.mechanism = mechanism_line(*readiness.mechanism),
                                     .reason = std::nullopt,
                                     .restore_unavailable = restore_unavailable});
  }
  return bridge::answer_json(
      bridge::PasteMechanismAnswer{.mechanism = "无法自动粘贴：只复制到剪贴板",
                                   .reason = reasons_text(readiness.failure),
                                   .restore_unavailable = restore_unavailable});
}

}  // namespace quillory
