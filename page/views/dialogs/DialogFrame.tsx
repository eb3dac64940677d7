import { X } from "lucide-preact";
import type { ComponentChildren } from "preact";
import { useId, useRef } from "preact/hooks";
import { useModalFocus } from "./useModalFocus";

/** How a dialog sits over the window, by what it is for. */
const LOOKS = {
  // Lists and settings.
  standard: {
    backdrop: "bg-black/50 p-4",
    panel: "max-h-full max-w-md rounded-lg",
    header: "px-6 py-4",
    heading: "text-xl",
  },
  // A form with room to write in: the prompt editor. It grows with the window up to 44rem, so
  // that its body field does; in a window up to 640px high it takes the whole height, with
  // less room around its heading.
  wide: {
    backdrop: "bg-black/30",
    panel:
      "h-[90vh] max-h-[44rem] max-w-2xl rounded-xl [@media(max-height:640px)]:h-full [@media(max-height:640px)]:rounded-none",
    header: "px-6 py-4 [@media(max-height:640px)]:px-4 [@media(max-height:640px)]:py-2",
    heading: "text-xl",
  },
  // A yes-or-no question before a deletion.
  question: {
    backdrop: "bg-black/30 p-4",
    panel: "max-h-full max-w-sm rounded-lg",
    header: "px-5 py-4",
    heading: "text-lg",
  },
} as const;

export interface DialogFrameProps {
  title: string;
  look?: keyof typeof LOOKS;
  /** "alertdialog" for a question that must be answered before anything else. */
  role?: "dialog" | "alertdialog";
  /** The control beside the heading that closes the dialog: CloseButton, where it has one. */
  closeButton?: ComponentChildren;
  /** A further dialog that belongs to this backdrop and is drawn over the panel. */
  overlay?: ComponentChildren;
  /** Escape, while this is the topmost dialog: what its cancelling control does. */
  onEscape: () => void;
  children: ComponentChildren;
}

/**
 * A modal dialog over a dimmed window, named by its heading. It holds the keyboard focus while
 * it is drawn, and never grows past the window: its children lay themselves out in a column
 * whose scrolling part takes `min-h-0`. Clicking the backdrop does nothing; Escape does what the
 * dialog's cancelling control does.
 */
export function DialogFrame({
  title,
  look = "standard",
  role = "dialog",
  closeButton,
  overlay,
  onEscape,
  children,
}: DialogFrameProps) {
  const headingId = useId();
  const panel = useRef<HTMLDivElement>(null);
  useModalFocus(panel, true, onEscape);
  const { backdrop, panel: panelLook, header, heading } = LOOKS[look];
  return (
    <div class={`fixed inset-0 z-50 flex items-center justify-center ${backdrop}`}>
      <div
        ref={panel}
        class={`flex w-full flex-col overflow-hidden bg-white shadow-xl ${panelLook}`}
        role={role}
        aria-modal="true"
        aria-labelledby={headingId}
      >
        <div
          class={`flex shrink-0 items-center justify-between border-b border-gray-200 ${header}`}
        >
          <h2 id={headingId} class={`${heading} font-semibold text-gray-800`}>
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

/** The round close control beside a dialog's heading, shared by every dialog that has one. */
export function CloseButton({ onClose }: { onClose: () => void }) {
  return (
    <button
      type="button"
      class="rounded-full p-1 transition-colors hover:bg-gray-100"
      aria-label="关闭"
      onClick={onClose}
    >
      <X size={20} />
    </button>
  );
}
