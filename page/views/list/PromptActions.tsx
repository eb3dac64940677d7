import type { ComponentChildren } from "preact";
import { MaskIcon } from "../controls/MaskIcon";

export interface FavoriteButtonProps {
  isFavorite: boolean;
  onToggle: () => void;
}

/** The star on cards and rows: filled yellow for a favourite, hollow grey otherwise. */
export function FavoriteButton({ isFavorite, onToggle }: FavoriteButtonProps) {
  return (
    <button
      type="button"
      class={`rounded-full p-1 ${
        isFavorite ? "text-yellow-400 hover:text-yellow-500" : "text-gray-400 hover:text-gray-500"
      }`}
      aria-label={isFavorite ? "取消收藏" : "收藏"}
      aria-pressed={isFavorite}
      // The list is one stop of the Tab key; its keys and menu reach what these buttons do.
      tabIndex={-1}
      onClick={onToggle}
    >
      <MaskIcon name={isFavorite ? "star-filled" : "star"} class="h-[18px] w-[18px]" />
    </button>
  );
}

interface ActionProps {
  title: string;
  /** Hover colours: the brand's for copy and edit, red for delete. */
  hover: string;
  onClick: () => void;
  children: ComponentChildren;
}

function Action({ title, hover, onClick, children }: ActionProps) {
  return (
    <button
      type="button"
      class={`rounded-md p-1.5 text-gray-500 transition-colors ${hover}`}
      title={title}
      tabIndex={-1}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

const BRAND_HOVER = "hover:bg-primary-50 hover:text-primary-500";

export interface PromptActionsProps {
  onCopy: () => void;
  onEdit: () => void;
  onDelete: () => void;
}

/** Copy, edit and delete, in that order, on cards and rows. */
export function PromptActions({ onCopy, onEdit, onDelete }: PromptActionsProps) {
  return (
    <div class="flex items-center justify-end gap-1">
      <Action title="复制提示词" hover={BRAND_HOVER} onClick={onCopy}>
        <MaskIcon name="copy" class="h-4 w-4" />
      </Action>
      <Action title="编辑提示词" hover={BRAND_HOVER} onClick={onEdit}>
        <MaskIcon name="pencil" class="h-4 w-4" />
      </Action>
      <Action title="删除提示词" hover="hover:bg-red-50 hover:text-red-600" onClick={onDelete}>
        <MaskIcon name="trash" class="h-4 w-4" />
      </Action>
    </div>
  );
}
