import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { Prompt } from "../../data/types";
import { Marked } from "../../search/Marked";
import { memo } from "../state/memo";
import { FavoriteButton, PromptActions } from "./PromptActions";
import { FOCUSED_ITEM, SHOWN_BODY, type PromptItemActions } from "./PromptCard";
import type { PromptListProps } from "./PromptGrid";
import { formatFullTime, formatRelativeTime } from "./relativeTime";
import { RowTagChips } from "../controls/TagChip";
import { useMatches } from "./useMatches";
import { useVirtualizer } from "./useVirtualizer";

// Cells keep 1.5rem at their sides from 1024px of window width, and 0.75rem below it, so that the
// title keeps room beside the fixed columns in a narrow window.
const CELL_X = "px-3 lg:px-6";
const HEAD = `${CELL_X} py-3 text-xs font-medium uppercase tracking-wider text-gray-500`;
const CELL = `${CELL_X} py-4`;

// From this window width a title keeps 20 characters beside the tags, date and favourite
// columns; below it those fold into the title cell, under the title, and only the actions keep a
// column of their own.
const ALL_COLUMNS = "(min-width: 1100px)";

// Every row is as high as one line of title over one line of content, with the line between
// rows: title, content and tags are cut to one line each.
export const ROW_HEIGHT = 73;
// Rows drawn beyond each edge of the visible part, so that fast scrolling finds them there; a few
// while a view rests at its top, where every keystroke draws them.
const OVERSCAN = 10;
const RESTING_OVERSCAN = 3;

interface PromptRowProps extends PromptItemActions {
  prompt: Prompt;
  terms: string[];
  index: number;
  isFocused: boolean;
  /** Tags, date and favourite in the title cell instead of columns of their own. */
  folded: boolean;
}

const PromptRow = memo(function PromptRow({
  prompt,
  terms,
  index,
  isFocused,
  folded,
  onFavoriteToggle,
  onCopy,
  onEdit,
  onDelete,
}: PromptRowProps) {
  const favorite = (
    <FavoriteButton isFavorite={prompt.isFavorite} onToggle={() => onFavoriteToggle(prompt.id)} />
  );
  const body = (size: string) => (
    <div class={`select-text truncate text-gray-500 ${size}`} title={prompt.content}>
      <Marked text={prompt.content.slice(0, SHOWN_BODY)} terms={terms} isBody />
    </div>
  );
  return (
    <tr
      data-index={index}
      data-prompt-id={prompt.id}
      aria-current={isFocused || undefined}
      class={`transition-colors hover:bg-gray-50 ${isFocused ? `${FOCUSED_ITEM} group-focus:-outline-offset-2` : ""}`}
      style={{ height: `${ROW_HEIGHT}px` }}
    >
      {folded ? (
        // Two lines as high as the unfolded row's: the title with the star, then the date,
        // the tags (a line of chips) and as much of the body as is left.
        <td class={`${CELL_X} py-3.5`}>
          <div class="flex items-center gap-1">
            <div
              data-title
              class="min-w-0 flex-1 truncate text-sm font-medium text-gray-800"
              title={prompt.title}
            >
              <Marked text={prompt.title} terms={terms} />
            </div>
            <div class="-my-1 shrink-0">{favorite}</div>
          </div>
          <div class="flex h-6 items-center gap-2">
            <span
              class="shrink-0 whitespace-nowrap text-xs text-gray-500"
              title={formatFullTime(prompt.dateModified)}
            >
              {formatRelativeTime(prompt.dateModified)}
            </span>
            {prompt.tags.length > 0 && <RowTagChips tags={prompt.tags} />}
            {body("min-w-0 flex-1 text-xs")}
          </div>
        </td>
      ) : (
        <>
          <td class={CELL}>
            <div data-title class="truncate text-sm font-medium text-gray-800" title={prompt.title}>
              <Marked text={prompt.title} terms={terms} />
            </div>
            {body("text-sm")}
          </td>
          <td class={CELL}>
            <RowTagChips tags={prompt.tags} />
          </td>
          <td
            class={`${CELL} whitespace-nowrap text-sm text-gray-500`}
            title={formatFullTime(prompt.dateModified)}
          >
            {formatRelativeTime(prompt.dateModified)}
          </td>
          <td class={`${CELL} text-center`}>{favorite}</td>
        </>
      )}
      <td class={`${CELL} text-right`}>
        <PromptActions
          onCopy={() => onCopy(prompt)}
          onEdit={() => onEdit(prompt)}
          onDelete={() => onDelete(prompt.id)}
        />
      </td>
    </tr>
  );
});

/** Stands for the rows above or below those drawn, at their height. */
// Spans exactly the head's columns: a fixed-layout table makes a column of every cell it finds, so
// a wider span gave the folded table empty columns that took the title's room.
function Spacer({ height, columns }: { height: number; columns: number }) {
  return height > 0 ? (
    <tr aria-hidden="true" style={{ height: `${height}px` }}>
      <td colSpan={columns} class="p-0" />
    </tr>
  ) : null;
}

/**
 * The prompts as table rows, one per prompt in list order. Only the rows near the visible part
 * are in the document, between two empty rows as tall as the rows left out. The columns have set
 * widths, so that the rows drawn never change them and the date and the actions always fit; the
 * title column takes what is left. Room below the last row keeps its actions clear of the
 * floating add button.
 */
export function PromptTable({
  prompts,
  view,
  scrollArea,
  terms,
  focusedIndex,
  revealer,
  ...actions
}: PromptListProps) {
  const folded = !useMatches(ALL_COLUMNS);
  const head = useRef<HTMLTableSectionElement>(null);
  // The rows start below the head, and the scroll positions count from the top of the table.
  const [headHeight, setHeadHeight] = useState(0);
  useLayoutEffect(() => setHeadHeight(head.current!.offsetHeight), []);
  const virtualizer = useVirtualizer(
    {
      count: prompts.length,
      getScrollElement: () => scrollArea.current,
      estimateSize: () => ROW_HEIGHT,
      scrollMargin: headHeight,
      overscan: OVERSCAN,
      restingOverscan: RESTING_OVERSCAN,
    },
    view,
  );
  const rows = virtualizer.getVirtualItems();
  // The first row with the head above it.
  revealer.current = (index) =>
    index === 0
      ? virtualizer.scrollToOffset(0)
      : virtualizer.scrollToIndex(index, { align: "auto" });
  const listEnd = virtualizer.getTotalSize() + headHeight;
  const columns = folded ? 2 : 5;

  return (
    <div class="w-full overflow-x-auto pb-24">
      <table class="w-full table-fixed">
        <thead ref={head} class="bg-gray-50 text-left">
          <tr>
            <th class={HEAD}>提示词</th>
            {!folded && (
              <>
                <th class={`${HEAD} w-[22%]`}>标签</th>
                <th class={`${HEAD} w-[8.5rem]`}>修改日期</th>
                <th class={`${HEAD} w-20 text-center`}>收藏</th>
              </>
            )}
            <th class={`${HEAD} w-[7.5rem] text-right lg:w-36`}>操作</th>
          </tr>
        </thead>
        <tbody class="divide-y divide-gray-200 bg-white">
          <Spacer height={(rows[0]?.start ?? headHeight) - headHeight} columns={columns} />
          {/* Keyed by position: after a search the drawn rows keep their elements and change
              only their texts, which costs far less than new ones. */}
          {rows.map((row) => (
            <PromptRow
              key={row.index}
              prompt={prompts[row.index]!}
              index={row.index}
              isFocused={row.index === focusedIndex}
              folded={folded}
              terms={terms}
              {...actions}
            />
          ))}
          <Spacer height={listEnd - (rows.at(-1)?.end ?? headHeight)} columns={columns} />
        </tbody>
      </table>
    </div>
  );
}
