import type { RefObject } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";

/** How many more items are drawn each time the end of the list comes near. */
export const BATCH = 30;

// How far below the visible area the end of the list may be when the next batch is drawn, so
// that scrolling rarely reaches the end before it is there.
const AHEAD = "0px 0px 800px 0px";

/**
 * Draws a long list in batches: the first BATCH items, then BATCH more whenever a marker after
 * the last drawn item comes near the scrolling area's visible part. Thousands of cards in the
 * document make every keystroke in the search field re-lay them all; this keeps each change to
 * what can be seen. A new `view` (another filter or search) starts again from the first batch.
 */
export function useProgressiveList<T>(
  items: T[],
  view: string,
  scrollArea: RefObject<HTMLElement | null>,
): { visible: T[]; hasMore: boolean; marker: RefObject<HTMLDivElement | null> } {
  const [drawn, setDrawn] = useState({ view, count: BATCH });
  const count = drawn.view === view ? drawn.count : BATCH;
  const hasMore = items.length > count;
  const marker = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const target = marker.current;
    if (!hasMore || !target) {
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) {
          setDrawn({ view, count: count + BATCH });
        }
      },
      { root: scrollArea.current, rootMargin: AHEAD },
    );
    observer.observe(target);
    return () => observer.disconnect();
  });

  return { visible: hasMore ? items.slice(0, count) : items, hasMore, marker };
}
