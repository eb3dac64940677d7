import type { ComponentChildren } from "preact";
import { useId, useRef } from "preact/hooks";
import { useModalFocus } from "./useModalFocus";

export interface DialogFrameProps {
  title: string;
  /** The close control beside the heading; each dialog keeps its own look for it. */
  closeButton: ComponentChildren;
  /** A further dialog that belongs to this backdrop and is drawn over the panel. */
  overlay?: ComponentChildren;
  children: ComponentChildren;
}

/**
 * A modal dialog over a dimmed window, named by its heading. It holds the keyboard focus while
 * it is drawn, and never grows past the window: its children lay themselves out in a column
 * whose scrolling part takes `min-h-0`.
 */
export function DialogFrame({ title, closeButton, overlay, children }: DialogFrameProps) {
  const headingId = useId();
  const panel = useRef<HTMLDivElement>(null);
  useModalFocus(panel, true);
  return (
    <div class="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4">
      <div
        ref={panel}
        class="flex max-h-full w-full max-w-md flex-col overflow-hidden rounded-lg bg-white shadow-xl"
        role="dialog"
        aria-modal="true"
        aria-labelledby={headingId}
      >
        <div class="flex shrink-0 items-center justify-between border-b border-gray-200 px-6 py-4">
          <h2 id={headingId} class="text-xl font-semibold text-gray-800">
            {title}
          </h2>
          {closeButton}
        </div>
        {children}
      </div>
      {overlay}
    </div>
  );
}
