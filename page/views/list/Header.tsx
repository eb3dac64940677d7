import { Grid3x3, List, Search } from "lucide-preact";
import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { ORDERS, type PromptOrder } from "./promptOrder";
import { isDialogOpen } from "../dialogs/useModalFocus";

export type ViewMode = "grid" | "list";

export interface HeaderProps {
  title: string;
  viewMode: ViewMode;
  onViewModeChange: (mode: ViewMode) => void;
  searchTerm: string;
  onSearchChange: (text: string) => void;
  order: PromptOrder;
  onOrderChange: (order: PromptOrder) => void;
}

interface ViewButtonProps {
  mode: ViewMode;
  label: string;
  current: ViewMode;
  onSelect: (mode: ViewMode) => void;
  children: ComponentChildren;
}

function ViewButton({ mode, label, current, onSelect, children }: ViewButtonProps) {
  const isCurrent = mode === current;
  return (
    <button
      type="button"
      class={
        isCurrent ? "bg-gray-100 p-2 text-gray-800" : "bg-white p-2 text-gray-500 hover:bg-gray-50"
      }
      aria-label={label}
      aria-pressed={isCurrent}
      onClick={() => onSelect(mode)}
    >
      {children}
    </button>
  );
}

/** The right pane's top bar: the view's title, the search field and the grid or list switch. */
export function Header({
  title,
  viewMode,
  onViewModeChange,
  searchTerm,
  onSearchChange,
  order,
  onOrderChange,
}: HeaderProps) {
  const searchField = useRef<HTMLInputElement>(null);
  // Ctrl+F goes to the search field, unless a dialog holds the keyboard.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.ctrlKey && !event.altKey && event.key.toLowerCase() === "f" && !isDialogOpen()) {
        event.preventDefault();
        searchField.current?.focus();
        searchField.current?.select();
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);

  // In a narrow window the search field gives up width first; the title keeps up to 40%.
  return (
    <header class="flex h-16 shrink-0 items-center justify-between gap-4 border-b border-gray-200 bg-white px-6">
      <h2 class="max-w-[40%] shrink-0 truncate text-xl font-semibold text-gray-800" title={title}>
        {title}
      </h2>
      <div class="flex min-w-0 items-center gap-4">
        <div class="relative w-64 min-w-0 shrink">
          <Search
            size={16}
            class="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-gray-400"
          />
          <input
            ref={searchField}
            type="text"
            aria-label="搜索提示词"
            class="w-full rounded-lg border border-gray-200 bg-gray-50 py-2 pl-10 pr-4 text-sm transition-all focus:border-primary-500 focus:outline-none focus:ring-2 focus:ring-primary-100"
            placeholder="在当前视图中搜索..."
            value={searchTerm}
            onInput={(event) => onSearchChange(event.currentTarget.value)}
            onKeyDown={(event) => {
              // Escape clears a search; with none set it is left to whatever else listens.
              if (event.key === "Escape" && !event.isComposing && searchTerm !== "") {
                event.preventDefault();
                event.stopPropagation();
                onSearchChange("");
              }
            }}
          />
        </div>
        <select
          aria-label="排序"
          class="shrink-0 rounded-lg border border-gray-200 bg-white py-2 pl-2 pr-1 text-sm text-gray-700 focus:border-primary-500 focus:outline-none"
          value={order}
          onChange={(event) => onOrderChange(event.currentTarget.value as PromptOrder)}
        >
          {ORDERS.map(({ order: value, label }) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        <div class="flex shrink-0 overflow-hidden rounded-lg border border-gray-200">
          <ViewButton mode="grid" label="网格视图" current={viewMode} onSelect={onViewModeChange}>
            <Grid3x3 size={18} />
          </ViewButton>
          <ViewButton mode="list" label="列表视图" current={viewMode} onSelect={onViewModeChange}>
            <List size={18} />
          </ViewButton>
        </div>
      </div>
    </header>
  );
}
