import { useLayoutEffect, useState } from "preact/hooks";
import {
  APPEARANCE_LABELS,
  saveAppearance,
  storedAppearance,
  type Appearance,
} from "../../appearance";
import type {
  PaletteShortcut,
  PasteKey,
  PasteMechanism,
  RestoreQuestion,
} from "../../bridgeContract";
import {
  AUTO_INSERT_KEY,
  PASTE_KEY_KEY,
  RESTORE_CLIPBOARD_KEY,
  storedPasteKey,
} from "../../data/recent";
import { log } from "../../log";
import { acceleratorLabel, acceleratorOf, unusableShortcut } from "../../palette/accelerator";
import { invoke } from "../../shell";
import { ConfirmDialog } from "./ConfirmDialog";
import { CloseButton, DialogFrame } from "./DialogFrame";
import { SwitchRow } from "../controls/SwitchRow";

export interface SettingsDialogProps {
  isOpen: boolean;
  onClose: () => void;
  /** An import or a restore changed the library: the list, tags and tray are read again. */
  onLibraryChanged?: () => void;
}

/** What the host answers once an action on the library is done. */
interface LibraryActionDone {
  message: string;
  libraryChanged: boolean;
}

/**
 * What the host answers after its file chooser closed: null when the person cancelled, the
 * question before a restore (the backup as the host read it, written in local time; confirm_restore
 * with its `id` restores it), or what the action did.
 */
type LibraryAnswer = LibraryActionDone | { question: RestoreQuestion } | null;

function restoreMessage({ file, written, prompts, tags, currentPrompts }: RestoreQuestion) {
  return (
    `备份「${file}」写于 ${written}，含 ${prompts} 条提示词、${tags} 个标签。` +
    `恢复后，当前提示词库（${currentPrompts} 条提示词）将被它替换；替换前会先自动备份当前的提示词库。`
  );
}

const LIBRARY_ACTIONS = [
  { command: "export_library", label: "导出…" },
  { command: "import_library", label: "导入…" },
  { command: "restore_library", label: "从备份恢复…" },
] as const;

const PASTE_KEY_LABELS: Record<PasteKey, string> = {
  auto: "自动",
  "ctrl+v": "Ctrl+V",
  "ctrl+shift+v": "Ctrl+Shift+V",
  "shift+insert": "Shift+Insert",
};

/**
 * Whether choosing a prompt in the tray also pastes it, with which keys, whether the clipboard's
 * earlier text comes back, and how pastes go out on this desktop; the palette's key combination;
 * whether the session starts the program at login; the library's file actions.
 */
export function SettingsDialog({ isOpen, onClose, onLibraryChanged }: SettingsDialogProps) {
  const [autoInsert, setAutoInsert] = useState(true);
  const [pasteKey, setPasteKey] = useState<PasteKey>("auto");
  const [restoreClipboard, setRestoreClipboard] = useState(true);
  const [appearance, setAppearance] = useState<Appearance>("system");
  // How pastes go out here as the host names it, why none can (`reason`), why the clipboard's
  // earlier text cannot come back (`restoreUnavailable`); null while the host probes the tools.
  const [mechanism, setMechanism] = useState<PasteMechanism | null>(null);
  // The session's autostart entry as found at opening, and the switch; null while unknown.
  const [loginStart, setLoginStart] = useState<{ stored: boolean; wanted: boolean } | null>(null);
  // The palette's combination as found at opening (`problem`: why it is not in force; `note`: how
  // the desktop holds it), the one the user pressed, and whether the field waits for a press.
  const [shortcut, setShortcut] = useState<PaletteShortcut | null>(null);
  const [wantedShortcut, setWantedShortcut] = useState<string | null>(null);
  const [recording, setRecording] = useState(false);
  // Why the last combination pressed cannot be used; the recording goes on.
  const [refusedPress, setRefusedPress] = useState<string | null>(null);
  // The library action under way, and what the last one ended with.
  const [libraryBusy, setLibraryBusy] = useState(false);
  const [libraryResult, setLibraryResult] = useState<{ ok: boolean; text: string } | null>(null);
  // The restore waiting for the user's yes.
  const [restoring, setRestoring] = useState<RestoreQuestion | null>(null);

  // All are read again at every opening, before its first frame: the user may have installed a
  // tool, or changed the session's start-up programs, meanwhile.
  useLayoutEffect(() => {
    if (!isOpen) {
      return;
    }
    const load = async () => {
      try {
        setAutoInsert(localStorage.getItem(AUTO_INSERT_KEY) !== "false");
        setPasteKey(storedPasteKey());
        setRestoreClipboard(localStorage.getItem(RESTORE_CLIPBOARD_KEY) !== "false");
        setAppearance(storedAppearance());
      } catch (reason) {
        log.error("加载设置失败:", reason);
        return;
      }
      try {
        setMechanism(await invoke<PasteMechanism>("paste_mechanism"));
      } catch (reason) {
        log.error("检查粘贴方式失败:", reason);
        setMechanism(null);
      }
    };
    void load();
    setShortcut(null);
    setWantedShortcut(null);
    setRecording(false);
    setRefusedPress(null);
    invoke<PaletteShortcut>("palette_shortcut").then(setShortcut, (reason) =>
      log.error("读取快速粘贴快捷键失败:", reason),
    );
    setLibraryResult(null);
    setRestoring(null);
    setLoginStart(null);
    invoke<boolean>("autostart.is_enabled").then(
      (enabled) => setLoginStart({ stored: enabled, wanted: enabled }),
      (reason) => log.error("读取登录启动设置失败:", reason),
    );
  }, [isOpen]);

  if (!isOpen) {
    return null;
  }

  // The host opens the desktop's file chooser and runs the same code as the command line; a
  // restore asks first, and replaces the library only after the user's yes.
  const runLibraryAction = async (
    command: (typeof LIBRARY_ACTIONS)[number]["command"] | "confirm_restore",
    args?: Record<string, unknown>,
  ) => {
    setLibraryBusy(true);
    try {
      const answer = await invoke<LibraryAnswer>(command, args);
      if (answer && "question" in answer) {
        setRestoring(answer.question);
      } else if (answer) {
        setLibraryResult({ ok: true, text: answer.message });
        if (answer.libraryChanged) {
          onLibraryChanged?.();
        }
      }
    } catch (reason) {
      log.error("提示词库操作失败:", reason);
      setLibraryResult({ ok: false, text: String(reason) });
    } finally {
      setLibraryBusy(false);
    }
  };

  const save = async () => {
    try {
      localStorage.setItem(AUTO_INSERT_KEY, autoInsert ? "true" : "false");
      localStorage.setItem(PASTE_KEY_KEY, pasteKey);
      localStorage.setItem(RESTORE_CLIPBOARD_KEY, restoreClipboard ? "true" : "false");
      saveAppearance(appearance);
      if (loginStart !== null && loginStart.wanted !== loginStart.stored) {
        await invoke<null>(loginStart.wanted ? "autostart.enable" : "autostart.disable");
      }
    } catch (reason) {
      log.error("保存设置失败:", reason);
      return;
    }
    if (wantedShortcut !== null && wantedShortcut !== shortcut?.accelerator) {
      try {
        await invoke<null>("set_palette_shortcut", { accelerator: wantedShortcut });
      } catch (reason) {
        // Taken by another program: said where the combination is shown; the dialog stays.
        setShortcut({
          accelerator: shortcut?.accelerator ?? "",
          problem: String(reason),
          note: null,
        });
        return;
      }
    }
    onClose();
  };

  return (
    <DialogFrame
      title="设置"
      onEscape={onClose}
      closeButton={<CloseButton onClose={onClose} />}
      overlay={
        <ConfirmDialog
          isOpen={restoring !== null}
          title="从备份恢复？"
          message={restoring ? restoreMessage(restoring) : ""}
          confirmText="恢复"
          onConfirm={() => {
            const id = restoring?.id;
            setRestoring(null);
            void runLibraryAction("confirm_restore", { id });
          }}
          onCancel={() => setRestoring(null)}
        />
      }
    >
      {/* Above the scrolling part, so the outcome of an action at its end is seen at once. */}
      {libraryResult && (
        <div
          class={`flex shrink-0 items-start gap-3 border-b px-6 py-3 text-sm ${
            libraryResult.ok
              ? "border-green-100 bg-green-50 text-green-700"
              : "border-red-100 bg-red-50 text-red-700"
          }`}
        >
          <p role="status" class="min-w-0 flex-1 break-all">
            {libraryResult.text}
          </p>
          <button
            type="button"
            class="shrink-0 font-semibold opacity-70 hover:opacity-100"
            aria-label="关闭提示"
            onClick={() => setLibraryResult(null)}
          >
            ×
          </button>
        </div>
      )}
      <div class="min-h-0 overflow-y-auto px-6 py-4">
        <section class="mb-6">
          <h3 class="mb-2 text-lg font-medium text-gray-800">外观</h3>
          <div role="radiogroup" aria-label="外观" class="flex gap-2 py-3">
            {Object.entries(APPEARANCE_LABELS).map(([choice, label]) => (
              <label
                key={choice}
                class={`cursor-pointer rounded-lg border px-4 py-2 text-sm transition-colors ${
                  appearance === choice
                    ? "border-blue-600 bg-blue-50 text-blue-700"
                    : "border-gray-300 bg-white text-gray-800 hover:bg-gray-50"
                }`}
              >
                <input
                  type="radio"
                  name="appearance"
                  class="sr-only"
                  value={choice}
                  checked={appearance === choice}
                  onChange={() => setAppearance(choice as Appearance)}
                />
                {label}
              </label>
            ))}
          </div>
        </section>
        <section class="mb-6">
          <h3 class="mb-2 text-lg font-medium text-gray-800">托盘菜单设置</h3>
          <SwitchRow
            label="自动插入提示词"
            hint="从托盘菜单选择提示词时，自动插入到当前活动的输入框"
            checked={autoInsert}
            onChange={setAutoInsert}
          />
          {autoInsert && (
            <>
              <div class="flex items-center justify-between gap-4 py-3">
                <div>
                  <p class="text-gray-800">粘贴按键</p>
                  <p class="text-sm text-gray-500">
                    自动：终端中按 Ctrl+Shift+V，其他程序按 Ctrl+V
                  </p>
                </div>
                <select
                  aria-label="粘贴按键"
                  class="shrink-0 rounded-md border border-gray-300 bg-white px-2 py-1 text-sm text-gray-800"
                  value={pasteKey}
                  onChange={(event) => setPasteKey(event.currentTarget.value as PasteKey)}
                >
                  {Object.entries(PASTE_KEY_LABELS).map(([key, label]) => (
                    <option key={key} value={key}>
                      {label}
                    </option>
                  ))}
                </select>
              </div>
              <SwitchRow
                label="粘贴后恢复剪贴板"
                hint={mechanism?.restoreUnavailable ?? "粘贴完成后，剪贴板恢复为原来的内容"}
                checked={restoreClipboard && !mechanism?.restoreUnavailable}
                disabled={Boolean(mechanism?.restoreUnavailable)}
                onChange={setRestoreClipboard}
              />
              <div
                role="note"
                aria-label="粘贴方式"
                class={`mt-3 rounded-lg border p-3 text-sm ${
                  mechanism?.reason === null
                    ? "border-green-100 bg-green-50 text-green-700"
                    : "border-yellow-100 bg-yellow-50 text-yellow-700"
                }`}
              >
                <p>粘贴方式：{mechanism?.mechanism ?? "无法检查"}</p>
                {mechanism?.reason && <p class="mt-1 break-all">{mechanism.reason}</p>}
              </div>
            </>
          )}
        </section>
        <section class="mb-6">
          <h3 class="mb-2 text-lg font-medium text-gray-800">快速粘贴</h3>
          <div class="flex items-center justify-between gap-4 py-3">
            <div>
              <p class="text-gray-800">快捷键</p>
              <p class="text-sm text-gray-500">在任何程序中按下，搜索提示词并粘贴到原来的输入框</p>
            </div>
            <button
              type="button"
              aria-label="快速粘贴快捷键"
              class={`shrink-0 rounded-md border px-3 py-1 text-sm transition-colors ${
                recording
                  ? "border-blue-600 bg-blue-50 text-blue-700"
                  : "border-gray-300 bg-white text-gray-800 hover:bg-gray-50"
              }`}
              disabled={shortcut === null}
              onClick={() => {
                setRecording(true);
                setRefusedPress(null);
              }}
              onBlur={() => setRecording(false)}
              onKeyDown={(event) => {
                if (!recording) {
                  return;
                }
                event.preventDefault();
                // While recording, every key is the combination's, Escape only ends the recording.
                event.stopPropagation();
                if (event.key === "Escape") {
                  setRecording(false);
                  setRefusedPress(null);
                  return;
                }
                const pressed = acceleratorOf(event);
                if (pressed === null) {
                  return;
                }
                const refused = unusableShortcut(pressed);
                setRefusedPress(refused);
                if (refused === null) {
                  setRecording(false);
                  setWantedShortcut(pressed);
                  setShortcut((found) => found && { ...found, problem: null });
                }
              }}
            >
              {recording
                ? "请按下新的组合键…"
                : acceleratorLabel(wantedShortcut ?? shortcut?.accelerator ?? "")}
            </button>
          </div>
          {/* A press the host would refuse; or the one in force taken by another program, or a
              desktop (Wayland) that keeps global keys to itself. */}
          {(refusedPress ?? shortcut?.problem) && (
            <p role="alert" class="text-sm text-red-600">
              {refusedPress ?? shortcut?.problem}
            </p>
          )}
          {!refusedPress && !shortcut?.problem && shortcut?.note && (
            <p class="text-sm text-gray-500">{shortcut.note}</p>
          )}
        </section>
        <section class="mb-6">
          <h3 class="mb-2 text-lg font-medium text-gray-800">启动设置</h3>
          <SwitchRow
            label="登录时启动"
            hint="登录桌面后自动启动，只在托盘中显示图标"
            checked={loginStart?.wanted ?? false}
            disabled={loginStart === null}
            onChange={(wanted) => loginStart && setLoginStart({ ...loginStart, wanted })}
          />
        </section>
        <section class="mb-6">
          <h3 class="mb-2 text-lg font-medium text-gray-800">数据</h3>
          <p class="mb-3 text-sm text-gray-500">导出或导入提示词库（JSON），或从备份恢复</p>
          <div class="flex flex-wrap gap-2">
            {LIBRARY_ACTIONS.map(({ command, label }) => (
              <button
                key={command}
                type="button"
                class="rounded-lg bg-gray-100 px-4 py-2 text-sm text-gray-700 transition-colors hover:bg-gray-200 disabled:opacity-50"
                disabled={libraryBusy}
                onClick={() => void runLibraryAction(command)}
              >
                {label}
              </button>
            ))}
          </div>
        </section>
      </div>
      <div class="flex shrink-0 justify-end border-t px-6 py-4">
        <button
          type="button"
          class="mr-2 rounded-lg bg-gray-100 px-4 py-2 text-gray-700 transition-colors hover:bg-gray-200"
          onClick={onClose}
        >
          取消
        </button>
        <button
          type="button"
          class="rounded-lg bg-blue-600 px-4 py-2 text-white transition-colors hover:bg-blue-700"
          onClick={() => void save()}
        >
          保存
        </button>
      </div>
    </DialogFrame>
  );
}
