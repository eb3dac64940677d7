import { Grid3x3, List, Search } from "lucide-preact";

export type ViewMode = "grid" | "list";

export interface HeaderProps {
  title: string;
  viewMode: ViewMode;
  onViewModeChange: (mode: ViewMode) => void;
  searchTerm: string;
  onSearchChange: (text: string) => void;
}

function viewButtonClass(current: boolean): string {
  return current ? "bg-gray-100 p-2 text-gray-800" : "bg-white p-2 text-gray-500 hover:bg-gray-50";
}

/** The right pane's top bar: the view's title, the search field and the grid or list switch. */
export function Header({
  title,
  viewMode,
  onViewModeChange,
  searchTerm,
  onSearchChange,
}: HeaderProps) {
  return (
    <header class="flex h-16 shrink-0 items-center justify-between border-b border-gray-200 bg-white px-6">
      <h2 class="max-w-[40%] truncate text-xl font-semibold text-gray-800" title={title}>
        {title}
      </h2>
      <div class="flex items-center gap-4">
        <div class="relative">
          <Search
            size={16}
            class="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-gray-400"
          />
          <input
            type="text"
            class="w-64 rounded-lg border border-gray-200 bg-gray-50 py-2 pl-10 pr-4 text-sm transition-all focus:border-primary-500 focus:outline-none focus:ring-2 focus:ring-primary-100"
            placeholder="在当前视图中搜索..."
            value={searchTerm}
            onInput={(event) => onSearchChange(event.currentTarget.value)}
          />
        </div>
        <div class="flex overflow-hidden rounded-lg border border-gray-200">
          <button
            type="button"
            class={viewButtonClass(viewMode === "grid")}
            aria-label="网格视图"
            aria-pressed={viewMode === "grid"}
            onClick={() => onViewModeChange("grid")}
          >
            <Grid3x3 size={18} />
          </button>
          <button
            type="button"
            class={viewButtonClass(viewMode === "list")}
            aria-label="列表视图"
            aria-pressed={viewMode === "list"}
            onClick={() => onViewModeChange("list")}
          >
            <List size={18} />
          </button>
        </div>
      </div>
    </header>
  );
}
