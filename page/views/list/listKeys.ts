/** How the prompts lie on screen, for the keys that move the focus through them. */
export interface ListShape {
  count: number;
  /** Cards per row in the grid; 1 in the table. */
  columns: number;
  /** Rows that fit in the visible part: what Page Up and Page Down move by. */
  pageRows: number;
}

const VERTICAL = new Set(["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End"]);
const SIDEWAYS = new Set(["ArrowLeft", "ArrowRight"]);

/**
 * Where a key moves the focus from the item at `from` (-1 when none has it yet, where any move
 * goes to the first, End to the last); null for a key that moves nothing. Up and down keep the
 * column, and down from a row above a shorter last row lands on the last item; left and right
 * move in the grid only.
 */
export function movedFocus(key: string, from: number, shape: ListShape): number | null {
  const { count, columns, pageRows } = shape;
  const last = count - 1;
  if (count === 0 || !(VERTICAL.has(key) || (columns > 1 && SIDEWAYS.has(key)))) {
    return null;
  }
  if (from < 0 || from > last) {
    return key === "End" ? last : 0;
  }
  const page = Math.max(1, pageRows) * columns;
  const row = (index: number) => Math.floor(index / columns);
  switch (key) {
    case "ArrowLeft":
      return Math.max(0, from - 1);
    case "ArrowRight":
      return Math.min(last, from + 1);
    case "ArrowUp":
      return from >= columns ? from - columns : from;
    case "ArrowDown":
      return from + columns <= last ? from + columns : row(from) < row(last) ? last : from;
    case "PageUp":
      return from >= page ? from - page : from % columns;
    case "PageDown":
      return Math.min(last, from + page);
    case "Home":
      return 0;
    default:
      return last;
  }
}
