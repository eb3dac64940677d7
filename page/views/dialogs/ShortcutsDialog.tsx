import { CloseButton, DialogFrame } from "./DialogFrame";

/** The keys of the main window, as the help lists them: keys, then what they do. */
export const SHORTCUTS: [string, string][] = [
  ["↑ ↓ ← →", "在提示词之间移动（表格中只用 ↑ ↓）"],
  ["Home / End", "第一个 / 最后一个提示词"],
  ["Page Up / Page Down", "上一页 / 下一页"],
  ["Enter", "复制提示词"],
  ["E 或 F2", "编辑提示词"],
  ["Delete", "删除提示词"],
  ["Ctrl+D", "收藏 / 取消收藏"],
  ["菜单键 或 Shift+F10", "提示词的菜单"],
  ["Ctrl+Z", "撤销删除（在“已删除”的提示显示时）"],
  ["Ctrl+N", "新建提示词"],
  ["Ctrl+F", "搜索"],
  ["Escape", "清除搜索；关闭对话框"],
  ["Ctrl+Enter", "在编辑器中保存"],
  ["Enter（填写变量时）", "下一项；在最后一项完成"],
  ["Ctrl+Enter（填写变量时）", "完成"],
  ["F1 或 ?", "键盘快捷键"],
];

export interface ShortcutsDialogProps {
  isOpen: boolean;
  onClose: () => void;
}

/** "键盘快捷键": the keys of the main window, opened by F1 or "?". */
export function ShortcutsDialog({ isOpen, onClose }: ShortcutsDialogProps) {
  if (!isOpen) {
    return null;
  }
  return (
    <DialogFrame
      title="键盘快捷键"
      onEscape={onClose}
      closeButton={<CloseButton onClose={onClose} />}
    >
      <dl class="grid min-h-0 grid-cols-[auto_1fr] gap-x-6 gap-y-2 overflow-y-auto px-6 py-4 text-sm">
        {SHORTCUTS.map(([keys, action]) => (
          <div key={keys} class="contents">
            <dt class="whitespace-nowrap font-medium text-gray-800">{keys}</dt>
            <dd class="text-gray-600">{action}</dd>
          </div>
        ))}
      </dl>
    </DialogFrame>
  );
}
