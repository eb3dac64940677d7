import { useEffect, useMemo, useReducer, useRef, useState } from "preact/hooks";
import { initDatabase } from "../data/db";
import {
  createPrompt,
  deletePrompt,
  getAllPrompts,
  getNewestPrompts,
  toggleFavorite,
  updatePrompt,
} from "../data/prompts";
import { pastePromptFromTray, syncTrayMenu } from "../data/recent";
import type { Prompt, PromptInput } from "../data/types";
import { listen } from "../shell";
import { ConfirmDialog } from "./ConfirmDialog";
import { PromptEditor } from "./PromptEditor";
import { PromptPanel } from "./PromptPanel";
import { composeTitle, createPromptFilter, prepareSearch, type FilterMode } from "./promptFilter";
import {
  initialList,
  isLoadRunning,
  listReducer,
  needsWholeLoad,
  prepend,
  removeById,
  replaceById,
  setFavorite,
  type ListChange,
} from "./promptList";
import { SettingsDialog } from "./SettingsDialog";
import { Sidebar } from "./Sidebar";
import { TagManager } from "./TagManager";
import { isDialogOpen } from "./useModalFocus";
import { useTags } from "./useTags";

// More than a screenful of cards at any window size: drawn while the rest of the library loads.
const FIRST_SCREEN = 60;

/**
 * Marks, once, the first frame painted after `drawn` holds, for the start-up benchmark
 * (performance.getEntriesByName). Gives up after a second of frames.
 */
function markWhenPainted(name: string, drawn: () => boolean, framesLeft = 60) {
  requestAnimationFrame(() => {
    if (drawn()) {
      setTimeout(() => performance.getEntriesByName(name).length || performance.mark(name));
    } else if (framesLeft > 0) {
      markWhenPainted(name, drawn, framesLeft - 1);
    }
  });
}

const cardsDrawn = () => document.querySelector("[data-prompt-id]") !== null;

/** The main window: sidebar, prompt panel, error banner, add button and the dialogs. */
export function App() {
  // The start-up load runs from the first drawing: the spinner shows until it answers.
  const [list, dispatch] = useReducer(listReducer, { ...initialList, load: 0 });
  const prompts = list.prompts;
  // The list as last drawn, for handlers that finish after an await.
  const listNow = useRef(list);
  listNow.current = list;
  const tags = useTags();
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [filterMode, setFilterMode] = useState<FilterMode>("all");
  const [activeTagId, setActiveTagId] = useState<string | null>(null);
  const [searchTerm, setSearchTerm] = useState("");
  const [isEditorOpen, setIsEditorOpen] = useState(false);
  const [editingPrompt, setEditingPrompt] = useState<Prompt | null>(null);
  const [isDeleteConfirmOpen, setIsDeleteConfirmOpen] = useState(false);
  const [promptToDelete, setPromptToDelete] = useState<string | null>(null);
  const [isTagManagerOpen, setIsTagManagerOpen] = useState(false);
  const [isSettingsOpen, setIsSettingsOpen] = useState(false);
  // One intent, one write: while a save or a delete runs, its button is disabled, and a second
  // click that lands before that is drawn does nothing either.
  const [isSaving, setIsSaving] = useState(false);
  const [isDeleting, setIsDeleting] = useState(false);
  const writing = useRef({ save: false, delete: false });

  // The tag manager changed tags that the loaded prompts carry; the list is read again once the
  // manager closes.
  const tagsChanged = useRef(false);
  const tagManagerOpen = useRef(false);
  tagManagerOpen.current = isTagManagerOpen;

  const loads = useRef(0);

  /** `read` may show a first part of the list before it gives the whole. */
  const loadList = async (read: (showPart: (part: Prompt[]) => void) => Promise<Prompt[]>) => {
    const load = ++loads.current;
    dispatch({ type: "loadStarted", load });
    try {
      const whole = await read((part) =>
        dispatch({ type: "loaded", load, prompts: part, part: true }),
      );
      dispatch({ type: "loaded", load, prompts: whole });
    } catch (error) {
      dispatch({ type: "loadFailed", load });
      throw error;
    }
  };

  useEffect(() => {
    const start = async () => {
      setErrorMessage(null);
      console.log("App: Initializing database...");
      try {
        await loadList(async (showPart) => {
          await initDatabase();
          console.log("App: Database initialized. Loading prompts...");
          // The newest screenful first, so a large library shows at once; then all of it.
          const newest = await getNewestPrompts(FIRST_SCREEN);
          if (newest.length > 0) {
            showPart(newest);
            markWhenPainted("quillory:first-cards", cardsDrawn);
          }
          return getAllPrompts();
        });
        console.log("App: Prompts loaded.");
        markWhenPainted("quillory:first-cards", cardsDrawn);
        markWhenPainted("quillory:list-loaded", () => true);
        void syncTrayMenu();
        // Kept for the life of the page.
        await listen<string>("paste-prompt-content", pastePromptFromTray);
        // The library was changed outside the window: an import or a restore.
        await listen("library-changed", libraryReplaced);
      } catch (error) {
        console.error("App: 加载数据失败:", error);
        setErrorMessage("无法加载数据，请检查数据库连接或重启应用。");
      }
    };
    void start();
  }, []);

  // Ctrl+N writes a new prompt, unless a dialog holds the keyboard.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.ctrlKey && !event.altKey && event.key.toLowerCase() === "n" && !isDialogOpen()) {
        event.preventDefault();
        openEditor(null);
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);

  // After the list is drawn, so that a load of thousands of prompts shows first.
  useEffect(() => {
    const timer = setTimeout(() => prepareSearch(prompts));
    return () => clearTimeout(timer);
  }, [prompts]);

  const filter = { filterMode, activeTagId, searchTerm };
  const filterPrompts = useMemo(createPromptFilter, []);
  const filteredPrompts = useMemo(
    () => filterPrompts(prompts, filter),
    [prompts, filterMode, activeTagId, searchTerm],
  );
  const title = useMemo(
    () => composeTitle(prompts, filter),
    [prompts, filterMode, activeTagId, searchTerm],
  );

  // One stable record per prompt opened, not a new one at every render.
  const editorData = useMemo(
    () =>
      editingPrompt
        ? {
            id: editingPrompt.id,
            title: editingPrompt.title,
            content: editingPrompt.content,
            tags: editingPrompt.tags,
          }
        : { title: "", content: "", tags: [] },
    [editingPrompt],
  );

  const openEditor = (prompt: Prompt | null) => {
    setEditingPrompt(prompt);
    setIsEditorOpen(true);
  };

  const closeEditor = () => {
    setIsEditorOpen(false);
    setEditingPrompt(null);
  };

  /**
   * Applies a change the store has taken. A list that failed to load is no list to change: it is
   * read whole instead.
   */
  const changeList = (change: ListChange) => {
    if (needsWholeLoad(listNow.current)) {
      void reload();
    } else {
      dispatch({ type: "changed", change });
    }
  };

  // What the sidebar's tags and counts and the tray's recent list show follows every change of
  // the library: each is read again, in one statement.
  const libraryChanged = () => {
    void tags.reload();
    void syncTrayMenu();
  };

  // After an import or a restore, from the command line or the settings dialog.
  const libraryReplaced = () => {
    void reload();
    libraryChanged();
  };

  const savePrompt = async (input: PromptInput) => {
    if (writing.current.save) {
      return;
    }
    writing.current.save = true;
    setIsSaving(true);
    setErrorMessage(null);
    try {
      if (editingPrompt) {
        changeList(replaceById(await updatePrompt(editingPrompt.id, input)));
      } else {
        changeList(prepend(await createPrompt(input)));
      }
      closeEditor();
    } catch (error) {
      console.error("保存提示词失败:", error);
      setErrorMessage("保存提示词失败，请重试。");
    } finally {
      // Also after a failure: the tags the save created before it failed stay stored.
      libraryChanged();
      writing.current.save = false;
      setIsSaving(false);
    }
  };

  const askToDelete = (id: string) => {
    setPromptToDelete(id);
    setIsDeleteConfirmOpen(true);
  };

  const closeDeleteConfirm = () => {
    setIsDeleteConfirmOpen(false);
    setPromptToDelete(null);
  };

  const confirmDelete = async () => {
    if (writing.current.delete) {
      return;
    }
    const id = promptToDelete;
    if (id !== null) {
      writing.current.delete = true;
      setIsDeleting(true);
      setErrorMessage(null);
      try {
        await deletePrompt(id);
        changeList(removeById(id));
        libraryChanged();
      } catch (error) {
        console.error("删除提示词失败:", error);
        setErrorMessage("删除提示词失败，请重试。");
      } finally {
        writing.current.delete = false;
        setIsDeleting(false);
      }
    }
    closeDeleteConfirm();
  };

  const toggleFavoriteOf = async (id: string) => {
    setErrorMessage(null);
    try {
      changeList(setFavorite(id, await toggleFavorite(id)));
    } catch (error) {
      console.error("切换收藏状态失败:", error);
      setErrorMessage("操作失败，请重试。");
    }
  };

  async function reload() {
    try {
      await loadList(getAllPrompts);
    } catch (error) {
      console.error("刷新提示词列表失败:", error);
      setErrorMessage("刷新数据失败，请重试。");
    }
  }

  const noteTagsChanged = async () => {
    if (tagManagerOpen.current) {
      tagsChanged.current = true;
    } else {
      // A change that completed after the manager closed.
      void reload();
    }
    await tags.reload();
  };

  const closeTagManager = () => {
    setIsTagManagerOpen(false);
    if (tagsChanged.current) {
      tagsChanged.current = false;
      void reload();
    }
  };

  return (
    <>
      <div class="fixed left-0 right-0 top-0 z-10 h-px bg-gray-200" />
      <div class="flex h-screen w-screen overflow-hidden bg-gray-100">
        <Sidebar
          tags={tags.tags}
          tagsLoading={tags.isLoading}
          onNewPrompt={() => openEditor(null)}
          onOpenTagManager={() => setIsTagManagerOpen(true)}
          onAllPromptsClick={() => {
            setFilterMode("all");
            setActiveTagId(null);
          }}
          onFavoritesClick={() => {
            setFilterMode("favorites");
            setActiveTagId(null);
          }}
          onTagClick={(tagId) => {
            setActiveTagId(tagId);
            setFilterMode("all");
          }}
          activeFilterMode={filterMode}
          activeTagId={activeTagId}
          onOpenSettings={() => setIsSettingsOpen(true)}
        />
        <PromptPanel
          title={title}
          prompts={filteredPrompts}
          isLoading={isLoadRunning(list) && !list.shown}
          isFiltered={filterMode !== "all" || activeTagId !== null || searchTerm.trim() !== ""}
          onFavoriteToggle={(id) => void toggleFavoriteOf(id)}
          onEdit={openEditor}
          onDelete={askToDelete}
          searchTerm={searchTerm}
          onSearchChange={setSearchTerm}
        />
      </div>
      {errorMessage !== null && (
        <div
          class="fixed right-4 top-4 z-50 flex items-center rounded-lg border border-red-400 bg-red-100 px-4 py-3 text-red-700 shadow-md"
          role="alert"
        >
          <span>{errorMessage}</span>
          <button
            type="button"
            class="ml-4 font-semibold text-red-500 hover:text-red-700"
            aria-label="关闭"
            onClick={() => setErrorMessage(null)}
          >
            ×
          </button>
        </div>
      )}
      <button
        type="button"
        class="fixed bottom-8 right-8 flex h-14 w-14 items-center justify-center rounded-full bg-primary-500 text-white shadow-lg transition-colors hover:bg-primary-600"
        aria-label="创建新提示词"
        onClick={() => openEditor(null)}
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
      <PromptEditor
        isOpen={isEditorOpen}
        initialData={editorData}
        onClose={closeEditor}
        onSave={(input) => void savePrompt(input)}
        isSaving={isSaving}
      />
      <TagManager
        isOpen={isTagManagerOpen}
        onClose={closeTagManager}
        tags={tags.tags}
        onReloadTags={tags.reload}
        onTagsChanged={noteTagsChanged}
      />
      <SettingsDialog
        isOpen={isSettingsOpen}
        onClose={() => setIsSettingsOpen(false)}
        onLibraryChanged={libraryReplaced}
      />
      <ConfirmDialog
        isOpen={isDeleteConfirmOpen}
        title="确认删除"
        message="确定要删除这个提示词吗？此操作无法撤销。"
        confirmText="删除"
        isBusy={isDeleting}
        onConfirm={() => void confirmDelete()}
        onCancel={closeDeleteConfirm}
      />
    </>
  );
}
