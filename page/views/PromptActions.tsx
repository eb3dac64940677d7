import { Copy, Pencil, Star } from "lucide-preact";
import { PlainTrash } from "./icons";

const ACTION = "rounded-md p-1.5 text-gray-500 transition-colors";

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
        isFavorite ? "text-yellow-400 hover:text-yellow-500" : "text-gray-300 hover:text-gray-400"
      }`}
      aria-label={isFavorite ? "取消收藏" : "收藏"}
      aria-pressed={isFavorite}
      onClick={onToggle}
    >
      <Star size={18} fill={isFavorite ? "currentColor" : "none"} />
    </button>
  );
}

export interface PromptActionsProps {
  onCopy: () => void;
  onEdit: () => void;
  onDelete: () => void;
}

/** Copy, edit and delete, in that order, on cards and rows. */
export function PromptActions({ onCopy, onEdit, onDelete }: PromptActionsProps) {
  return (
    <div class="flex items-center justify-end gap-1">
      <button
        type="button"
        class={`${ACTION} hover:bg-primary-50 hover:text-primary-500`}
        title="复制提示词"
        onClick={onCopy}
      >
        <Copy size={16} />
      </button>
      <button
        type="button"
        class={`${ACTION} hover:bg-primary-50 hover:text-primary-500`}
        title="编辑提示词"
        onClick={onEdit}
      >
        <Pencil size={16} />
      </button>
      <button
        type="button"
        class={`${ACTION} hover:bg-red-50 hover:text-red-600`}
        title="删除提示词"
        onClick={onDelete}
      >
        <PlainTrash size={16} />
      </button>
    </div>
  );
}
