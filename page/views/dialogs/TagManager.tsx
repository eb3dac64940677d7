import { Pen, Plus, Trash2 } from "lucide-preact";
import { useEffect, useId, useLayoutEffect, useRef, useState } from "preact/hooks";
import { MANAGER_PALETTE, nextTagColor } from "../../data/tagColors";
import { createTag, deleteTag, findTagByName, mergeTag, updateTag } from "../../data/tags";
import type { Tag, TagWithCount } from "../../data/types";
import { log } from "../../log";
import { emit } from "../../shell";
import { ConfirmDialog } from "./ConfirmDialog";
import { CloseButton, DialogFrame } from "./DialogFrame";
import { isPlainEnter } from "../controls/enterKey";
import { TagChip } from "../controls/TagChip";

export interface TagManagerProps {
  isOpen: boolean;
  onClose: () => void;
  /** The library's tags with their counts, as the main view holds them. */
  tags: TagWithCount[];
  /** Reads the tags again; true when that succeeded. */
  onReloadTags: () => Promise<boolean>;
  /**
   * A tag was renamed, recoloured or deleted: the tags are read again (the promise ends then),
   * and prompts shown elsewhere carry it.
   */
  onTagsChanged: () => Promise<void>;
}

interface Edit {
  id: string;
  name: string;
  color: string;
}

/** A rename onto the name of another tag, waiting for the user's yes to merge the two. */
interface Merge {
  from: TagWithCount;
  into: Tag;
}

const labelClass = "mb-1 block text-sm font-medium text-gray-700";
const fieldClass = "w-full rounded-md border border-gray-300 px-3 py-2 text-sm";

/** Emits "tags-changed"; a failure is logged with `failure` and the change stands. */
async function announce(
  action: "create" | "update" | "delete",
  id: string,
  failure: string,
): Promise<boolean> {
  try {
    await emit("tags-changed", { action, id });
    return true;
  } catch (reason) {
    log.error(failure, reason);
    return false;
  }
}

/** The manager's colours as round buttons; the one equal to `chosen` is marked. */
function Swatches({ chosen, onChoose }: { chosen: string; onChoose: (color: string) => void }) {
  return (
    <div class="flex flex-wrap gap-2">
      {MANAGER_PALETTE.map((color) => (
        <button
          key={color}
          type="button"
          class={`h-6 w-6 rounded-full${chosen === color ? " ring-2 ring-blue-500 ring-offset-2" : ""}`}
          style={{ backgroundColor: color }}
          aria-label={`选择颜色 ${color}`}
          aria-pressed={chosen === color}
          onClick={() => onChoose(color)}
        />
      ))}
    </div>
  );
}

/**
 * Creates, renames, recolours and deletes tags, and announces each change as "tags-changed". A
 * name is one tag: a rename onto another tag's name asks to merge the two, and a new tag may not
 * take a name in use. Names are saved without surrounding white space. Its state outlives
 * closing: a tag left in edit mode is shown so again at the next opening. While a read, a save or
 * a delete runs, the buttons that write are disabled, so one click writes once.
 */
export function TagManager({
  isOpen,
  onClose,
  tags,
  onReloadTags,
  onTagsChanged,
}: TagManagerProps) {
  const [isLoading, setIsLoading] = useState(true);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [edit, setEdit] = useState<Edit | null>(null);
  const [isConfirmOpen, setIsConfirmOpen] = useState(false);
  const [tagToDelete, setTagToDelete] = useState<string | null>(null);
  const [merge, setMerge] = useState<Merge | null>(null);
  // The new tag being written, while "新建标签" is open.
  const [draft, setDraft] = useState<{ name: string; color: string } | null>(null);
  const nameId = useId();
  const newNameId = useId();
  const newNameField = useRef<HTMLInputElement>(null);
  const drafting = draft !== null;

  useEffect(() => {
    if (drafting) {
      newNameField.current?.focus();
    }
  }, [drafting]);

  // Before the first frame of an opening, so the last opening's error and list never show as
  // if they were current.
  useLayoutEffect(() => {
    if (!isOpen) {
      return;
    }
    const load = async () => {
      setIsLoading(true);
      setErrorMessage(null);
      if (!(await onReloadTags())) {
        setErrorMessage("加载标签失败，请重试");
      }
      setIsLoading(false);
    };
    void load();
  }, [isOpen]);

  if (!isOpen) {
    return null;
  }

  // Runs one write with the list marked busy; a failure shows `failureText`.
  const writing = async (failureLog: string, failureText: string, write: () => Promise<void>) => {
    setErrorMessage(null);
    setIsLoading(true);
    try {
      await write();
    } catch (reason) {
      log.error(failureLog, reason);
      setErrorMessage(failureText);
    } finally {
      setIsLoading(false);
    }
  };

  const saveEdit = async () => {
    if (!edit || isLoading || !edit.name.trim()) {
      return;
    }
    const { id, color } = edit;
    const name = edit.name.trim();
    await writing("更新标签失败:", "更新标签失败，请重试", async () => {
      const namesake = await findTagByName(name);
      const renamed = tags.find((tag) => tag.id === id);
      if (namesake && namesake.id !== id && renamed) {
        setMerge({ from: renamed, into: namesake });
        return;
      }
      await updateTag(id, name, color);
      await onTagsChanged();
      if (await announce("update", id, "发送标签更新事件失败:")) {
        log.info("已发送标签更新事件");
      }
      // The user may have moved on to another tag while this one was being saved.
      setEdit((current) => (current?.id === id ? null : current));
    });
  };

  const confirmMerge = async () => {
    if (!merge || isLoading) {
      return;
    }
    const { from, into } = merge;
    setMerge(null);
    await writing("合并标签失败:", "合并标签失败，请重试", async () => {
      await mergeTag(from.id, into.id);
      await onTagsChanged();
      await announce("delete", from.id, "发送标签变更事件失败:");
      setEdit((current) => (current?.id === from.id ? null : current));
    });
  };

  const startDraft = () =>
    setDraft({ name: "", color: nextTagColor(tags.map((tag) => tag.color)) });

  const saveDraft = async () => {
    const name = draft?.name.trim();
    if (!draft || !name || isLoading) {
      return;
    }
    await writing("创建标签失败:", "创建标签失败，请重试", async () => {
      if (await findTagByName(name)) {
        setErrorMessage(`已有标签「${name}」`);
        return;
      }
      const created = await createTag(name, draft.color);
      await onReloadTags();
      await announce("create", created.id, "发送标签变更事件失败:");
      setDraft(null);
    });
  };

  const askToDelete = (id: string) => {
    log.info("准备删除标签ID:", id);
    setTagToDelete(id);
    setIsConfirmOpen(true);
  };

  const cancelDelete = () => {
    setIsConfirmOpen(false);
    setTagToDelete(null);
  };

  const confirmDelete = async () => {
    setIsConfirmOpen(false);
    if (!tagToDelete || isLoading) {
      return;
    }
    const id = tagToDelete;
    setIsLoading(true);
    setErrorMessage(null);
    log.info("执行删除标签:", id);
    try {
      await deleteTag(id);
      log.info("删除标签成功");
      await onTagsChanged();
      await announce("delete", id, "发送标签变更事件失败:");
    } catch (reason) {
      log.error("删除标签出错:", reason);
      setErrorMessage("删除标签失败，请稍后重试");
    } finally {
      // Another tag may be waiting for confirmation by now; only this one is done.
      setTagToDelete((current) => (current === id ? null : current));
      setIsLoading(false);
    }
  };

  return (
    <DialogFrame
      title="标签管理"
      onEscape={onClose}
      overlay={
        <>
          <ConfirmDialog
            isOpen={isConfirmOpen}
            title="确认删除"
            message="确定要删除这个标签吗？此操作无法撤销，并且将从所有提示词中移除此标签。"
            confirmText="删除"
            onConfirm={() => void confirmDelete()}
            onCancel={cancelDelete}
          />
          <ConfirmDialog
            isOpen={merge !== null}
            title={`合并到已有标签「${merge?.into.name ?? ""}」？`}
            message={`带有「${merge?.from.name ?? ""}」的 ${merge?.from.count ?? 0} 条提示词将改用「${
              merge?.into.name ?? ""
            }」，标签「${merge?.from.name ?? ""}」随后删除。`}
            confirmText="合并"
            onConfirm={() => void confirmMerge()}
            onCancel={() => setMerge(null)}
          />
        </>
      }
      closeButton={<CloseButton onClose={onClose} />}
    >
      <div class="scrollbar-none max-h-[70vh] min-h-0 overflow-y-auto px-6 py-4">
        {isLoading && <div class="py-4 text-center">加载中...</div>}
        {errorMessage && <div class="mb-4 py-2 text-red-500">{errorMessage}</div>}
        {draft ? (
          <div class="mb-2 space-y-3 rounded-lg border border-blue-200 p-3">
            <div>
              <label for={newNameId} class={labelClass}>
                新标签名称
              </label>
              <input
                id={newNameId}
                type="text"
                class={fieldClass}
                placeholder="输入标签名称"
                value={draft.name}
                ref={newNameField}
                onInput={(event) => {
                  const name = event.currentTarget.value;
                  setDraft((current) => current && { ...current, name });
                }}
                onKeyDown={(event) => {
                  if (isPlainEnter(event)) {
                    event.preventDefault();
                    void saveDraft();
                  }
                }}
              />
            </div>
            <div>
              <span class={labelClass}>标签颜色</span>
              <Swatches
                chosen={draft.color}
                onChoose={(color) => setDraft((current) => current && { ...current, color })}
              />
            </div>
            <div class="flex items-center justify-between gap-2">
              <TagChip tag={{ id: "", name: draft.name.trim() || "新标签", color: draft.color }} />
              <div class="flex gap-2">
                <button
                  type="button"
                  class="rounded-md border border-gray-300 px-3 py-1 text-sm hover:bg-gray-50"
                  onClick={() => setDraft(null)}
                >
                  取消
                </button>
                <button
                  type="button"
                  class="rounded-md bg-blue-500 px-3 py-1 text-sm text-white hover:bg-blue-600 disabled:cursor-default"
                  disabled={!draft.name.trim() || isLoading}
                  onClick={() => void saveDraft()}
                >
                  创建
                </button>
              </div>
            </div>
          </div>
        ) : (
          <button
            type="button"
            class="mb-2 flex w-full items-center justify-center gap-1 rounded-lg border border-dashed border-gray-300 py-2 text-sm text-gray-600 hover:border-blue-400 hover:text-blue-600"
            onClick={startDraft}
          >
            <Plus size={16} />
            新建标签
          </button>
        )}
        {!isLoading && tags.length === 0 ? (
          <div class="py-4 text-center text-gray-500">暂无标签</div>
        ) : (
          <ul class="space-y-2">
            {tags.map((tag) => (
              <li key={tag.id} class="rounded-lg border border-gray-200 p-3">
                {edit?.id === tag.id ? (
                  <div class="space-y-3">
                    <div>
                      <label for={nameId} class={labelClass}>
                        标签名称
                      </label>
                      <input
                        id={nameId}
                        type="text"
                        class={fieldClass}
                        placeholder="输入标签名称"
                        value={edit.name}
                        onInput={(event) => {
                          const name = event.currentTarget.value;
                          setEdit((current) => current && { ...current, name });
                        }}
                        onKeyDown={(event) => {
                          if (isPlainEnter(event)) {
                            event.preventDefault();
                            void saveEdit();
                          }
                        }}
                      />
                    </div>
                    <div>
                      <span class={labelClass}>标签颜色</span>
                      <Swatches
                        chosen={edit.color}
                        onChoose={(color) => setEdit((current) => current && { ...current, color })}
                      />
                    </div>
                    <div class="flex justify-end gap-2">
                      <button
                        type="button"
                        class="rounded-md border border-gray-300 px-3 py-1 text-sm hover:bg-gray-50"
                        onClick={() => setEdit(null)}
                      >
                        取消
                      </button>
                      <button
                        type="button"
                        class="rounded-md bg-blue-500 px-3 py-1 text-sm text-white hover:bg-blue-600 disabled:cursor-default"
                        disabled={!edit.name.trim() || isLoading}
                        aria-busy={isLoading}
                        onClick={() => void saveEdit()}
                      >
                        {isLoading ? "保存中..." : "保存"}
                      </button>
                    </div>
                  </div>
                ) : (
                  <div class="flex items-center justify-between">
                    <div class="flex min-w-0 items-center">
                      <span
                        class="h-4 w-4 shrink-0 rounded-full"
                        style={{ backgroundColor: tag.color }}
                      />
                      <span class="ml-3 min-w-0 truncate text-gray-800" title={tag.name}>
                        {tag.name}
                      </span>
                      <span class="ml-2 shrink-0 rounded-full bg-gray-100 px-2 py-0.5 text-xs text-gray-600">
                        {tag.count}
                      </span>
                    </div>
                    <div class="flex shrink-0 gap-2">
                      <button
                        type="button"
                        class="p-1 text-gray-400 hover:text-blue-500"
                        aria-label={`编辑标签 ${tag.name}`}
                        onClick={() => setEdit({ id: tag.id, name: tag.name, color: tag.color })}
                      >
                        <Pen size={16} />
                      </button>
                      <button
                        type="button"
                        class="p-1 text-gray-400 hover:text-red-500 disabled:cursor-default"
                        aria-label={`删除标签 ${tag.name}`}
                        disabled={isLoading}
                        onClick={() => askToDelete(tag.id)}
                      >
                        <Trash2 size={16} />
                      </button>
                    </div>
                  </div>
                )}
              </li>
            ))}
          </ul>
        )}
      </div>
      <div class="shrink-0 border-t border-gray-200 px-6 py-4">
        <button
          type="button"
          class="w-full rounded-md bg-gray-100 py-2 text-gray-800 hover:bg-gray-200"
          onClick={onClose}
        >
          关闭
        </button>
      </div>
    </DialogFrame>
  );
}
