import { useCallback, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { Prompt } from "../data/types";
import { memo } from "./memo";
import { FavoriteButton, PromptActions } from "./PromptActions";
import type { PromptItemActions } from "./PromptCard";
import type { PromptListProps } from "./PromptGrid";
import { formatFullTime, formatRelativeTime } from "./relativeTime";
import { TagChip } from "./TagChip";
import { useVirtualizer } from "./useVirtualizer";

const HEAD = "px-6 py-3 text-xs font-medium uppercase tracking-wider text-gray-500";

// A row with a one-line title, one line of content and one line of tags; rows are measured
// once drawn.
const ESTIMATED_ROW = 73;
// Rows drawn beyond each edge of the visible part, so that fast scrolling finds them there.
const OVERSCAN = 10;

interface PromptRowProps extends PromptItemActions {
  prompt: Prompt;
  index: number;
  measure: (row: HTMLElement | null) => void;
}

const PromptRow = memo(function PromptRow({
  prompt,
  index,
  measure,
  onFavoriteToggle,
  onCopy,
  onEdit,
  onDelete,
}: PromptRowProps) {
  return (
    <tr
      ref={measure}
      data-index={index}
      data-prompt-id={prompt.id}
      class="transition-colors hover:bg-gray-50"
    >
      <td class="px-6 py-4 [overflow-wrap:anywhere]">
        <div class="text-sm font-medium text-gray-800">{prompt.title}</div>
        <div class="line-clamp-1 text-sm text-gray-500">{prompt.content}</div>
      </td>
      <td class="px-6 py-4 [overflow-wrap:anywhere]">
        <div class="flex flex-wrap gap-1">
          {prompt.tags.map((tag) => (
            <TagChip key={tag.id} tag={tag} />
          ))}
        </div>
      </td>
      <td class="px-6 py-4 text-sm text-gray-500" title={formatFullTime(prompt.dateModified)}>
        {formatRelativeTime(prompt.dateModified)}
      </td>
      <td class="px-6 py-4 text-center">
        <FavoriteButton
          isFavorite={prompt.isFavorite}
          onToggle={() => onFavoriteToggle(prompt.id)}
        />
      </td>
      <td class="px-6 py-4 text-right">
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
function Spacer({ height }: { height: number }) {
  return height > 0 ? (
    <tr aria-hidden="true" style={{ height: `${height}px` }}>
      <td colSpan={5} class="p-0" />
    </tr>
  ) : null;
}

/**
 * The prompts as table rows, one per prompt in list order. Only the rows near the visible part
 * are in the document, between two empty rows as tall as the rows left out. The columns have set
 * widths, so that the rows drawn never change them.
 */
export function PromptTable({ prompts, view, scrollArea, ...actions }: PromptListProps) {
  const head = useRef<HTMLTableSectionElement>(null);
  // The rows start below the head, and the scroll positions count from the top of the table.
  const [headHeight, setHeadHeight] = useState(0);
  useLayoutEffect(() => setHeadHeight(head.current!.offsetHeight), []);
  const rowKey = useCallback((index: number) => prompts[index]!.id, [prompts]);
  const virtualizer = useVirtualizer(
    {
      count: prompts.length,
      getScrollElement: () => scrollArea.current,
      estimateSize: () => ESTIMATED_ROW,
      getItemKey: rowKey,
      scrollMargin: headHeight,
      overscan: OVERSCAN,
    },
    view,
  );
  const rows = virtualizer.getVirtualItems();
  const listEnd = virtualizer.getTotalSize() + headHeight;

  return (
    <div class="w-full overflow-x-auto">
      <table class="w-full table-fixed">
        <thead ref={head} class="bg-gray-50 text-left">
          <tr>
            <th class={HEAD}>提示词</th>
            <th class={`${HEAD} w-[22%]`}>标签</th>
            <th class={`${HEAD} w-[120px]`}>修改日期</th>
            <th class={`${HEAD} w-20 text-center`}>收藏</th>
            <th class={`${HEAD} w-36 text-right`}>操作</th>
          </tr>
        </thead>
        <tbody class="divide-y divide-gray-200 bg-white">
          <Spacer height={(rows[0]?.start ?? headHeight) - headHeight} />
          {/* Keyed by position: after a search the drawn rows keep their elements and change
              only their texts, which costs far less than new ones. */}
          {rows.map((row) => (
            <PromptRow
              key={row.index}
              prompt={prompts[row.index]!}
              index={row.index}
              measure={virtualizer.measureElement}
              {...actions}
            />
          ))}
          <Spacer height={listEnd - (rows.at(-1)?.end ?? headHeight)} />
        </tbody>
      </table>
    </div>
  );
}
