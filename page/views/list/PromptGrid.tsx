import type { RefObject } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { Prompt } from "../../data/types";
import { CARD_HEIGHT, PromptCard, type PromptItemActions } from "./PromptCard";
import { useVirtualizer } from "./useVirtualizer";

export interface PromptListProps extends PromptItemActions {
  prompts: Prompt[];
  /** Names the filter and search shown; a new view starts at the top of the list. */
  view: string;
  /** The element that scrolls the list. */
  scrollArea: RefObject<HTMLElement | null>;
  /** The search's words, marked where found. */
  terms: string[];
  /** The index of the prompt that has the keyboard's place; -1 for none. */
  focusedIndex: number;
  /** Set by the list: scrolls the prompt at an index into view. */
  revealer: RefObject<((index: number) => void) | null>;
}

// Tailwind's md and lg breakpoints, on the window's width as theirs are.
const TWO_COLUMNS = "(min-width: 768px)";
const THREE_COLUMNS = "(min-width: 1024px)";

function columnCount(): number {
  return matchMedia(THREE_COLUMNS).matches ? 3 : matchMedia(TWO_COLUMNS).matches ? 2 : 1;
}

/** Cards per grid row: one below 768px of window width, two from 768px, three from 1024px. */
export function useColumnCount(): number {
  const [columns, setColumns] = useState(columnCount);
  useEffect(() => {
    const queries = [matchMedia(TWO_COLUMNS), matchMedia(THREE_COLUMNS)];
    const update = () => setColumns(columnCount());
    queries.forEach((query) => query.addEventListener("change", update));
    return () => queries.forEach((query) => query.removeEventListener("change", update));
  }, []);
  return columns;
}

// 1rem between rows and cards, 1.5rem around the grid (Tailwind's gap-4 and p-6).
const GAP = 16;
const PADDING = 24;
// Below the last row: the floating add button (3.5rem, 2rem from the window's bottom edge) and
// 0.5rem more, so that scrolling to the end uncovers the actions of the last cards.
const FLOATING_BUTTON_ROOM = 96;
/** How far apart the grid's rows are: what a page of the keyboard's moves counts. */
export const GRID_ROW_STEP = CARD_HEIGHT + GAP;
// Rows drawn beyond each edge of the visible part, so that fast scrolling finds them there; one
// while a view rests at its top, where every keystroke draws them.
const OVERSCAN = 3;
const RESTING_OVERSCAN = 1;

/**
 * The cards in rows of one to three. Only the rows near the visible part are in the document,
 * inside a block as tall as all rows would be; every row is as tall as a card.
 */
export function PromptGrid({
  prompts,
  view,
  scrollArea,
  terms,
  focusedIndex,
  revealer,
  ...actions
}: PromptListProps) {
  const columns = useColumnCount();
  const virtualizer = useVirtualizer(
    {
      count: Math.ceil(prompts.length / columns),
      getScrollElement: () => scrollArea.current,
      estimateSize: () => CARD_HEIGHT,
      gap: GAP,
      paddingStart: PADDING,
      paddingEnd: FLOATING_BUTTON_ROOM,
      // A row scrolled to lands where the first one is at the top: below the padding.
      scrollPaddingStart: PADDING,
      overscan: OVERSCAN,
      restingOverscan: RESTING_OVERSCAN,
    },
    view,
  );
  const rows = virtualizer.getVirtualItems();
  revealer.current = (index) =>
    virtualizer.scrollToIndex(Math.floor(index / columns), { align: "auto" });

  // The prompt at the top of the visible part stays there when the number of columns changes,
  // rather than the same distance from the top, which lands elsewhere in the list.
  const topPrompt = useRef({ columns, index: 0 });
  useLayoutEffect(() => {
    const { columns: before, index } = topPrompt.current;
    if (before !== columns) {
      virtualizer.scrollToIndex(Math.floor(index / columns), { align: "start" });
    }
  }, [columns]);
  useLayoutEffect(() => {
    const top = virtualizer.getVirtualItemForOffset(virtualizer.scrollOffset ?? 0);
    topPrompt.current = { columns, index: (top?.index ?? 0) * columns };
  });

  // Each row sits at its own offset in the block rather than all of them in one moved box:
  // a row drawn or dropped then leaves the others where they were painted, where moving the box
  // would have every drawn row painted again.
  return (
    <div class="relative" style={{ height: `${virtualizer.getTotalSize()}px` }}>
      {rows.map((row) => (
        <div
          key={row.key}
          class="absolute inset-x-0 grid gap-4 px-6"
          style={{
            top: `${row.start}px`,
            height: `${CARD_HEIGHT}px`,
            gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
          }}
        >
          {/* Keyed by column: a row that shows other prompts after a search keeps its cards'
              elements and changes only their texts, which costs far less than new ones. */}
          {prompts.slice(row.index * columns, (row.index + 1) * columns).map((prompt, column) => (
            <PromptCard
              key={column}
              prompt={prompt}
              terms={terms}
              isFocused={row.index * columns + column === focusedIndex}
              {...actions}
            />
          ))}
        </div>
      ))}
    </div>
  );
}
