import { CirclePlus, Folder, Settings, Star, Tag as TagIcon } from "lucide-preact";
import type { ComponentChildren } from "preact";
import type { TagWithCount } from "../data/types";
import { memo } from "./state/memo";
import type { FilterMode } from "./list/promptFilter";

const ROW =
  "group mb-1 flex w-full cursor-pointer items-center rounded-lg px-3 py-2 transition-all";

interface RowProps {
  active: boolean;
  onClick: () => void;
  children: ComponentChildren;
}

/** A row of the navigation; the active one is marked for assistive technology too. */
function Row({ active, onClick, children }: RowProps) {
  return (
    <button
      type="button"
      class={`${ROW} ${active ? "bg-primary-50 text-primary-600" : "text-gray-600 hover:bg-gray-100"}`}
      aria-current={active ? "page" : undefined}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export interface SidebarItemProps {
  icon: ComponentChildren;
  label: string;
  active?: boolean;
  onClick: () => void;
}

/** A fixed view of the library (all prompts, favourites). */
export function SidebarItem({ icon, label, active = false, onClick }: SidebarItemProps) {
  return (
    <Row active={active} onClick={onClick}>
      <span
        class={`mr-2 ${active ? "text-primary-600" : "text-gray-500 group-hover:text-gray-700"}`}
      >
        {icon}
      </span>
      <span class="text-sm font-medium">{label}</span>
    </Row>
  );
}

export interface SidebarTagItemProps {
  label: string;
  count?: number;
  tagColor: string;
  active: boolean;
  onClick: () => void;
}

/** One tag with the number of prompts that carry it; a tag no prompt carries shows no badge. */
export function SidebarTagItem({ label, count, tagColor, active, onClick }: SidebarTagItemProps) {
  return (
    <Row active={active} onClick={onClick}>
      <TagIcon size={18} class="mr-2 shrink-0" style={{ color: tagColor }} />
      <span class="min-w-0 truncate text-sm font-medium" title={label}>
        {label}
      </span>
      {count !== undefined && count > 0 && (
        <span class="ml-2 shrink-0 rounded-full bg-gray-100 px-2 py-0.5 text-xs font-medium text-gray-500 transition-colors group-hover:bg-gray-200">
          {count}
        </span>
      )}
    </Row>
  );
}

export interface SidebarProps {
  /** The library's tags with their counts, as the main view holds them. */
  tags: TagWithCount[];
  /** The tags have not been read yet. */
  tagsLoading: boolean;
  onNewPrompt: () => void;
  onOpenTagManager: () => void;
  onAllPromptsClick: () => void;
  onFavoritesClick: () => void;
  onTagClick: (tagId: string) => void;
  activeFilterMode: FilterMode;
  activeTagId: string | null;
  onOpenSettings: () => void;
}

/** The left pane: new prompt, the fixed views, the tags with their counts, tags and settings. */
// Drawn again only when what it shows changes, not at every keystroke of the search.
export const Sidebar = memo(function Sidebar({
  tags,
  tagsLoading,
  onNewPrompt,
  onOpenTagManager,
  onAllPromptsClick,
  onFavoritesClick,
  onTagClick,
  activeFilterMode,
  activeTagId,
  onOpenSettings,
}: SidebarProps) {
  return (
    <aside class="flex h-full w-60 shrink-0 flex-col border-r border-gray-200 bg-white">
      <div class="p-4">
        <h1 class="mb-6 text-lg font-semibold text-gray-800">Quillory</h1>
        <button
          type="button"
          class="mb-2 flex w-full items-center justify-center gap-2 rounded-lg bg-primary-50 px-4 py-2 text-primary-500 shadow-sm transition-colors hover:bg-primary-100"
          onClick={onNewPrompt}
        >
          <CirclePlus size={18} />
          <span class="text-sm font-medium">新建提示词</span>
        </button>
      </div>
      <nav class="scrollbar-none flex-1 overflow-y-auto px-2">
        <SidebarItem
          icon={<Folder size={18} />}
          label="所有提示词"
          active={activeFilterMode === "all" && activeTagId === null}
          onClick={onAllPromptsClick}
        />
        <SidebarItem
          icon={<Star size={18} />}
          label="收藏提示词"
          active={activeFilterMode === "favorites"}
          onClick={onFavoritesClick}
        />
        <div class="mb-2 mt-6 flex items-center justify-between px-3">
          <h2 class="text-xs font-semibold uppercase tracking-wider text-gray-500">标签</h2>
          <button
            type="button"
            class="rounded p-1 text-gray-400 transition-colors hover:text-primary-500"
            title="管理标签"
            onClick={onOpenTagManager}
          >
            <Settings size={14} />
          </button>
        </div>
        {tagsLoading ? (
          <p class="px-3 text-sm text-gray-500">加载中...</p>
        ) : tags.length === 0 ? (
          <p class="px-3 py-2 text-sm text-gray-500">暂无标签</p>
        ) : (
          tags.map((tag) => (
            <SidebarTagItem
              key={tag.id}
              label={tag.name}
              tagColor={tag.color}
              count={tag.count}
              active={activeTagId === tag.id}
              onClick={() => onTagClick(tag.id)}
            />
          ))
        )}
      </nav>
      <div class="border-t border-gray-200 p-4">
        <button
          type="button"
          class="flex w-full items-center gap-2 text-gray-600 transition-colors hover:text-gray-800"
          onClick={onOpenSettings}
        >
          <Settings size={18} />
          <span class="text-sm">设置</span>
        </button>
      </div>
    </aside>
  );
});
