import type { RefObject } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";

interface OpenDialog {
  panel: RefObject<HTMLElement | null>;
  /** What Escape does: the dialog's own way of being closed without finishing. */
  onEscape?: () => void;
}

// The open dialogs, the topmost last: only that one takes the keyboard.
const open: OpenDialog[] = [];

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), textarea:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(dialog: HTMLElement): HTMLElement[] {
  return Array.from(dialog.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    // A visually hidden control (the settings switch) still takes focus; only hidden ones not.
    (element) => !element.closest("[hidden]"),
  );
}

/** The element a dialog gives the focus when it opens: the one marked so, else its first. */
function focusStart(dialog: HTMLElement) {
  (dialog.querySelector<HTMLElement>("[data-autofocus]") ?? focusables(dialog)[0])?.focus();
}

/** Whether a dialog is open: the main view's shortcuts then do nothing. */
export function isDialogOpen(): boolean {
  return open.length > 0;
}

// Tab and Shift+Tab go round the topmost dialog's controls and never reach what lies behind.
document.addEventListener(
  "keydown",
  (event) => {
    const dialog = open.at(-1)?.panel.current;
    if (event.key !== "Tab" || !dialog) {
      return;
    }
    const elements = focusables(dialog);
    const first = elements[0];
    const last = elements.at(-1);
    const active = document.activeElement;
    if (!first || !last) {
      event.preventDefault();
    } else if (!dialog.contains(active)) {
      event.preventDefault();
      first.focus();
    } else if (event.shiftKey && active === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus();
    }
  },
  true,
);

// Escape closes the topmost dialog, as its cancelling control would. Heard last, so that a control
// that takes Escape for itself (recording a key combination) keeps it by cancelling it, and never
// while an input method composes, where Escape abandons the composition.
document.addEventListener("keydown", (event) => {
  const onEscape = open.at(-1)?.onEscape;
  if (event.key !== "Escape" || event.defaultPrevented || event.isComposing || !onEscape) {
    return;
  }
  event.preventDefault();
  onEscape();
});

/**
 * While `isOpen`, the dialog in `ref` holds the keyboard focus: it moves in when the dialog
 * opens (to the element marked `data-autofocus`, else the first control), Tab stays inside, and
 * closing gives it back to what had it before. When that is gone (the row of a deleted prompt),
 * the dialog below takes it, or else the element marked `data-focus-home`. While it is the topmost
 * dialog, Escape calls `onEscape`.
 */
export function useModalFocus(
  ref: RefObject<HTMLElement | null>,
  isOpen: boolean,
  onEscape?: () => void,
) {
  // The same record while open, holding the latest handler of each drawing.
  const entry = useRef<OpenDialog>({ panel: ref });
  entry.current.onEscape = onEscape;
  useLayoutEffect(() => {
    if (!isOpen) {
      return;
    }
    const opener = document.activeElement as HTMLElement | null;
    const dialog = entry.current;
    open.push(dialog);
    if (ref.current && !ref.current.contains(document.activeElement)) {
      focusStart(ref.current);
    }
    return () => {
      const index = open.indexOf(dialog);
      // Closed already, with the dialog it was drawn over.
      if (index === -1) {
        return;
      }
      // A question drawn over this dialog closes with it, whichever of the two is told first:
      // the focus goes back to what had it before this dialog opened.
      open.splice(index);
      if (opener?.isConnected && opener !== document.body) {
        opener.focus();
        return;
      }
      const below = open.at(-1)?.panel.current;
      if (below) {
        focusStart(below);
      } else {
        document.querySelector<HTMLElement>("[data-focus-home]")?.focus();
      }
    };
  }, [isOpen]);
}
