import type { ComponentChildren } from "preact";
import { useId } from "preact/hooks";

export interface DialogFrameProps {
  title: string;
  /** The close control beside the heading; each dialog keeps its own look for it. */
  closeButton: ComponentChildren;
  /** A further dialog that belongs to this backdrop and is drawn over the panel. */
  overlay?: ComponentChildren;
  children: ComponentChildren;
}

/** A modal dialog over a dimmed window, named by its heading. */
export function DialogFrame({ title, closeButton, overlay, children }: DialogFrameProps) {
  const headingId = useId();
  return (
    <div class="fixed inset-0 z-50 flex items-center justify-center bg-black/50">
      <div
        class="w-full max-w-md rounded-lg bg-white shadow-xl"
        role="dialog"
        aria-modal="true"
        aria-labelledby={headingId}
      >
        <div class="flex items-center justify-between border-b border-gray-200 px-6 py-4">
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
