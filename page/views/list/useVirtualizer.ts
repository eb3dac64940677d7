import {
  Virtualizer,
  elementScroll,
  observeElementOffset,
  observeElementRect,
  type PartialKeys,
  type VirtualizerOptions,
} from "@tanstack/virtual-core";
import { useLayoutEffect, useMemo, useReducer, useRef } from "preact/hooks";

export type ListVirtualizer = Virtualizer<HTMLElement, HTMLElement>;

export type ListVirtualizerOptions = PartialKeys<
  VirtualizerOptions<HTMLElement, HTMLElement>,
  "observeElementRect" | "observeElementOffset" | "scrollToFn" | "onChange"
> & {
  /** Items drawn beyond the edges while the view has not moved from its top. */
  restingOverscan: number;
};

/**
 * A virtualizer over the items of a list scrolled by an element, each as tall as `estimateSize`
 * says: the component draws what `getVirtualItems()` names at their offsets and sizes its content
 * to `getTotalSize()`. It re-renders the component when that range changes. Items are never
 * measured, so that a drawing is final: a measurement that differed would move the items in a
 * second drawing, a frame after the first.
 *
 * A new `view` starts at the top of the list, while the same view keeps the element's scroll
 * position. A new view's drawing holds the items beyond the edges too, so that a keystroke's
 * answer is drawn in one frame rather than its overscan following in another: `restingOverscan`
 * of them, few, since every keystroke draws them; once the list moves, `overscan`, as many as
 * fast scrolling needs.
 */
export function useVirtualizer(
  { restingOverscan, ...options }: ListVirtualizerOptions,
  view: unknown,
): ListVirtualizer {
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  // The element's size is known before the first drawing when it is already in the document,
  // so that drawing shows the items instead of nothing.
  const initialRect = useMemo(() => {
    const element = options.getScrollElement();
    return element ? { width: element.clientWidth, height: element.clientHeight } : undefined;
  }, []);
  const drawnView = useRef(view);
  const moved = useRef(false);
  const resolved: VirtualizerOptions<HTMLElement, HTMLElement> = {
    observeElementRect,
    observeElementOffset,
    scrollToFn: elementScroll,
    initialRect,
    ...options,
    overscan: moved.current ? options.overscan : restingOverscan,
    onChange: (instance) => {
      // The return to the top that a new view asks for is no move.
      moved.current ||= (instance.scrollOffset ?? 0) > 0;
      redraw(undefined);
    },
  };
  const virtualizer = useMemo(() => new Virtualizer(resolved), []);
  if (drawnView.current !== view) {
    drawnView.current = view;
    moved.current = false;
    resolved.overscan = restingOverscan;
    // Before this drawing picks its items, so that it draws the top rather than the old offset.
    virtualizer.scrollOffset = 0;
    options.getScrollElement()?.scrollTo({ top: 0 });
  }
  virtualizer.setOptions(resolved);

  useLayoutEffect(() => virtualizer._didMount(), [virtualizer]);
  useLayoutEffect(() => virtualizer._willUpdate());
  return virtualizer;
}
