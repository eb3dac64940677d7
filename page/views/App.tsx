import { useEffect, useMemo } from "preact/hooks";
import { isTextField } from "../application";
import { useReadings } from "../search/useReadings";
import { createAppTasks } from "./state/appTasks";
import { appReducer, currentDialog, initialAppState, isFiltered } from "./state/appState";
import { ConfirmDialog } from "./dialogs/ConfirmDialog";
import { PromptEditor, type PromptEditorData } from "./dialogs/PromptEditor";
import { PromptPanel } from "./list/PromptPanel";
import { composeTitle, createPromptFilter, prepareSearch } from "./list/promptFilter";
import { isLoadRunning } from "./list/promptList";
import { sortPrompts, storedOrder, storeOrder } from "./list/promptOrder";
import { SettingsDialog } from "./dialogs/SettingsDialog";
import { ShortcutsDialog } from "./dialogs/ShortcutsDialog";
import { Sidebar } from "./Sidebar";
import { TagManager } from "./dialogs/TagManager";
import { isDialogOpen } from "./dialogs/useModalFocus";
import { useStore } from "./state/useStore";
import { useTags } from "./state/useTags";

const NEW_PROMPT: PromptEditorData = { title: "", content: "", tags: [] };

// How long a deletion can be undone, in milliseconds; the confirmation says it in seconds. The
// page alone keeps the deleted prompt for that long: the host knows nothing of it.
const UNDO_TIME = 8000;

/** The main window: sidebar, prompt panel, error banner, add button and the dialogs. */
export function App() {
  const { state, dispatch, getState } = useStore(appReducer, {
    ...initialAppState,
    order: storedOrder(),
  });
  const tags = useTags();
  const tasks = useMemo(() => createAppTasks(dispatch, getState, tags.reload), []);
  const { list, filter, order, error, deleted } = state;
  // The same functions at every drawing, so that the sidebar is not drawn again at every
  // keystroke of the search.
  const navigation = useMemo(
    () => ({
      onNewPrompt: () => dispatch({ type: "editorOpened", prompt: null }),
      onOpenTagManager: () => dispatch({ type: "tagManagerOpened" }),
      onAllPromptsClick: () => dispatch({ type: "allPromptsChosen" }),
      onFavoritesClick: () => dispatch({ type: "favoritesChosen" }),
      onTagClick: (tagId: string) => dispatch({ type: "tagChosen", tagId }),
      onOpenSettings: () => dispatch({ type: "settingsOpened" }),
    }),
    [],
  );
  const openNewPrompt = navigation.onNewPrompt;

  useEffect(() => void tasks.start(), []);

  // Ctrl+N writes a new prompt, and F1, or "?" outside a text field, lists the keys, unless a
  // dialog holds the keyboard.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (isDialogOpen() || event.altKey || event.metaKey) {
        return;
      }
      if (event.ctrlKey && event.key.toLowerCase() === "n") {
        event.preventDefault();
        openNewPrompt();
      } else if (
        event.ctrlKey &&
        event.key.toLowerCase() === "z" &&
        getState().deleted &&
        !isTextField(event.target)
      ) {
        // A text field keeps Ctrl+Z for its own typing.
        event.preventDefault();
        void tasks.undoDelete();
      } else if (
        !event.ctrlKey &&
        (event.key === "F1" || (event.key === "?" && !isTextField(event.target)))
      ) {
        event.preventDefault();
        dispatch({ type: "shortcutsOpened" });
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);

  // A deletion can be undone for a while after it, and then no more.
  useEffect(() => {
    if (!deleted) {
      return;
    }
    const timer = setTimeout(() => dispatch({ type: "undoEnded", prompt: deleted }), UNDO_TIME);
    return () => clearTimeout(timer);
  }, [deleted]);

  // After the list is drawn, so that a load of thousands of prompts shows first.
  useEffect(() => prepareSearch(list.prompts), [list.prompts]);

  // Sorted here, not by the store: a save replaces its prompt in the list, which then moves to
  // where the order puts it at once.
  const sorted = useMemo(() => sortPrompts(list.prompts, order), [list.prompts, order]);
  const filterPrompts = useMemo(createPromptFilter, []);
  // Answered again when the pinyin readings come.
  const withReadings = useReadings();
  const filteredPrompts = useMemo(
    () => filterPrompts(sorted, filter),
    [sorted, filter, withReadings],
  );
  const title = useMemo(() => composeTitle(list.prompts, filter), [list.prompts, filter]);

  const editor = currentDialog(state, "editor");
  const deleting = currentDialog(state, "deletePrompt");
  // One stable record per prompt opened, not a new one at every render.
  const editing = editor?.prompt ?? null;
  const editorData = useMemo<PromptEditorData>(
    () =>
      editing
        ? { id: editing.id, title: editing.title, content: editing.content, tags: editing.tags }
        : NEW_PROMPT,
    [editing],
  );

  return (
    <>
      <div class="fixed left-0 right-0 top-0 z-10 h-px bg-gray-200" />
      <div class="flex h-screen w-screen overflow-hidden bg-gray-100">
        <Sidebar
          tags={tags.tags}
          tagsLoading={tags.isLoading}
          activeFilterMode={filter.filterMode}
          activeTagId={filter.activeTagId}
          {...navigation}
        />
        <PromptPanel
          title={title}
          prompts={filteredPrompts}
          isLoading={isLoadRunning(list) && !list.shown}
          isFiltered={isFiltered(filter)}
          onFavoriteToggle={(id) => void tasks.toggleFavorite(id)}
          onEdit={(prompt) => dispatch({ type: "editorOpened", prompt })}
          onDelete={(id) => dispatch({ type: "deleteAsked", id })}
          onUsed={tasks.noteUsed}
          searchTerm={filter.searchTerm}
          onSearchChange={(searchTerm) => dispatch({ type: "searchChanged", searchTerm })}
          order={order}
          onOrderChange={(chosen) => {
            storeOrder(chosen);
            dispatch({ type: "orderChosen", order: chosen });
          }}
        />
      </div>
      {error !== null && (
        <ErrorBanner message={error} onDismiss={() => dispatch({ type: "errorCleared" })} />
      )}
      <AddButton onClick={openNewPrompt} />
      {deleted && <UndoNotice title={deleted.title} onUndo={() => void tasks.undoDelete()} />}
      <PromptEditor
        isOpen={editor !== null}
        initialData={editorData}
        onClose={() => dispatch({ type: "dialogClosed" })}
        onSave={(input) => void tasks.save(input)}
        isSaving={editor?.saving ?? false}
        tags={tags.tags}
      />
      <TagManager
        isOpen={currentDialog(state, "tagManager") !== null}
        onClose={tasks.closeTagManager}
        tags={tags.tags}
        onReloadTags={tags.reload}
        onTagsChanged={tasks.noteTagsChanged}
      />
      <SettingsDialog
        isOpen={currentDialog(state, "settings") !== null}
        onClose={() => dispatch({ type: "dialogClosed" })}
        onLibraryChanged={tasks.libraryReplaced}
      />
      <ShortcutsDialog
        isOpen={currentDialog(state, "shortcuts") !== null}
        onClose={() => dispatch({ type: "dialogClosed" })}
      />
      <ConfirmDialog
        isOpen={deleting !== null}
        title="确认删除"
        message={`确定要删除这个提示词吗？删除后 ${UNDO_TIME / 1000} 秒内可以撤销。`}
        confirmText="删除"
        isBusy={deleting?.deleting ?? false}
        onConfirm={() => void tasks.confirmDelete()}
        onCancel={() => dispatch({ type: "dialogClosed" })}
      />
    </>
  );
}

function ErrorBanner({ message, onDismiss }: { message: string; onDismiss: () => void }) {
  return (
    <div
      class="fixed right-4 top-4 z-50 flex items-center rounded-lg border border-red-400 bg-red-100 px-4 py-3 text-red-700 shadow-md"
      role="alert"
    >
      <span>{message}</span>
      <button
        type="button"
        class="ml-4 font-semibold text-red-500 hover:text-red-700"
        aria-label="关闭"
        onClick={onDismiss}
      >
        ×
      </button>
    </div>
  );
}

/** "已删除「标题」" with 撤销, while the deletion can be undone. */
function UndoNotice({ title, onUndo }: { title: string; onUndo: () => void }) {
  return (
    <div
      role="status"
      class="fixed bottom-24 left-1/2 z-40 flex max-w-[min(32rem,90vw)] -translate-x-1/2 items-center gap-4 rounded-lg bg-gray-800 px-4 py-2 text-sm text-white shadow-lg"
    >
      <span class="min-w-0 truncate">已删除「{title}」</span>
      <button
        type="button"
        class="shrink-0 rounded font-medium text-primary-100 hover:text-white"
        onClick={onUndo}
      >
        撤销
      </button>
    </div>
  );
}

/** The floating button that opens the editor for a new prompt. */
function AddButton({ onClick }: { onClick: () => void }) {
  return (
    <button
      type="button"
      class="fixed bottom-8 right-8 flex h-14 w-14 items-center justify-center rounded-full bg-primary-500 text-white shadow-lg transition-colors hover:bg-primary-600"
      aria-label="创建新提示词"
      onClick={onClick}
    >
      <svg
        width="24"
        height="24"
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        stroke-width="2"
        stroke-linecap="round"
        stroke-linejoin="round"
        aria-hidden="true"
      >
        <path d="M12 5v14M5 12h14" />
      </svg>
    </button>
  );
}
