import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { Prompt } from "../../data/types";
import type { PromptItemActions } from "./PromptCard";
import { useModalFocus } from "../dialogs/useModalFocus";

export interface PromptMenuProps extends PromptItemActions {
  prompt: Prompt;
  /** Where its top left corner goes, in window coordinates: the pointer, or the item's corner. */
  x: number;
  y: number;
  onClose: () => void;
}

interface ItemProps {
  danger?: boolean;
  onChoose: () => void;
  children: ComponentChildren;
}

function Item({ danger = false, onChoose, children }: ItemProps) {
  return (
    <button
      type="button"
      role="menuitem"
      tabIndex={-1}
      class={`block w-full px-4 py-1.5 text-left text-sm focus:outline-none ${
        danger
          ? "text-red-600 hover:bg-red-50 focus:bg-red-50"
          : "text-gray-700 hover:bg-gray-100 focus:bg-gray-100"
      }`}
      // The item under the pointer takes the focus, so the keys go on from there.
      onMouseMove={(event) => event.currentTarget.focus()}
      onClick={onChoose}
    >
      {children}
    </button>
  );
}

// The keys that move within the menu, to the item they give from the focused one's index.
const MOVES: Record<string, (index: number, count: number) => number> = {
  ArrowDown: (index, count) => (index + 1) % count,
  ArrowUp: (index, count) => (index - 1 + count) % count,
  Home: () => 0,
  End: (_index, count) => count - 1,
};

/**
 * The menu of one prompt, opened by a right click or the menu key on a card or a row: 复制, 编辑,
 * 收藏 or 取消收藏, 删除. It holds the keyboard while open (the arrows move, Enter chooses, Escape
 * closes) and closes on a choice or a click anywhere else.
 */
export function PromptMenu({
  prompt,
  x,
  y,
  onClose,
  onCopy,
  onEdit,
  onFavoriteToggle,
  onDelete,
}: PromptMenuProps) {
  const panel = useRef<HTMLDivElement>(null);
  useModalFocus(panel, true, onClose);
  // Kept inside the window: placed where asked, then moved in by what sticks out.
  const [place, setPlace] = useState({ left: x, top: y });
  useLayoutEffect(() => {
    const { offsetWidth, offsetHeight } = panel.current!;
    setPlace({
      left: Math.max(0, Math.min(x, innerWidth - offsetWidth)),
      top: Math.max(0, Math.min(y, innerHeight - offsetHeight)),
    });
  }, [x, y]);

  const choose = (action: () => void) => () => {
    onClose();
    action();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const move = MOVES[event.key];
    if (!move) {
      return;
    }
    event.preventDefault();
    const items = Array.from(panel.current!.querySelectorAll<HTMLElement>("[role=menuitem]"));
    const index = items.indexOf(document.activeElement as HTMLElement);
    items[move(index, items.length)]?.focus();
  };

  return (
    <div
      class="fixed inset-0 z-40"
      onMouseDown={(event) => event.target === event.currentTarget && onClose()}
      onContextMenu={(event) => event.target === event.currentTarget && onClose()}
    >
      <div
        ref={panel}
        role="menu"
        aria-label={prompt.title}
        class="absolute min-w-36 rounded-lg border border-gray-200 bg-white py-1 shadow-lg"
        style={{ left: `${place.left}px`, top: `${place.top}px` }}
        onKeyDown={onKeyDown}
      >
        <Item onChoose={choose(() => onCopy(prompt))}>复制</Item>
        <Item onChoose={choose(() => onEdit(prompt))}>编辑</Item>
        <Item onChoose={choose(() => onFavoriteToggle(prompt.id))}>
          {prompt.isFavorite ? "取消收藏" : "收藏"}
        </Item>
        <Item danger onChoose={choose(() => onDelete(prompt.id))}>
          删除
        </Item>
      </div>
    </div>
  );
}
