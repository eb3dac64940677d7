import type { Prompt } from "../../data/types";
import { Marked } from "../../search/Marked";
import { memo } from "../state/memo";
import { FavoriteButton, PromptActions } from "./PromptActions";
import { formatFullTime, formatRelativeTime } from "./relativeTime";
import { TagChip } from "../controls/TagChip";

/** What a card or a row reports; the same functions for every prompt, so drawn ones stay. */
export interface PromptItemActions {
  onFavoriteToggle: (id: string) => void;
  onCopy: (prompt: Prompt) => void;
  onEdit: (prompt: Prompt) => void;
  onDelete: (id: string) => void;
}

export interface PromptCardProps extends PromptItemActions {
  prompt: Prompt;
  /** The search's words, marked where found. */
  terms: string[];
  /** The keyboard's place in the list: outlined while the list has the focus. */
  isFocused: boolean;
}

/** The outline of the item that has the list's keyboard focus; the list is the `group`. */
export const FOCUSED_ITEM =
  "group-focus:outline group-focus:outline-2 group-focus:outline-primary-500";

// The part of a body a card or a row can show, and marks: the rest is hidden by the line limit.
export const SHOWN_BODY = 600;

// Every card is this tall, so that the grid places its rows before drawing them and a drawing
// never moves them: the title, three lines of content, a line of tags and the date's line have
// fixed heights, the longer ones cut (16 + 26 + 8 + 60 + 12 + 24 + 12 + 16 above the line,
// 1 + 12 + 28 + 12 below it, and the border).
export const CARD_HEIGHT = 229;

// Tailwind's shadow-sm (0 1px 2px rgb(0 0 0 / 0.05)) as three unblurred rings in the tones its
// blur leaves on the gray-50 background, to the shade on all but a few corner pixels. Without a
// GPU a blurred shadow costs as much to paint as the rest of the card, and scrolling paints a
// screenful of cards every frame.
const RESTING_SHADOW =
  "shadow-[0_1px_0_2px_rgb(0_0_0/0.004),0_1px_0_1px_rgb(0_0_0/0.012),0_1px_0_0_rgb(0_0_0/0.02)]";

/** One prompt in the grid: title and star, three lines of content, tags, date and actions. */
export const PromptCard = memo(function PromptCard({
  prompt,
  terms,
  isFocused,
  onFavoriteToggle,
  onCopy,
  onEdit,
  onDelete,
}: PromptCardProps) {
  const { id, title, content, tags, isFavorite, dateModified } = prompt;
  return (
    <article
      data-prompt-id={id}
      aria-current={isFocused || undefined}
      class={`flex flex-col overflow-hidden rounded-xl border border-gray-200 bg-white ${RESTING_SHADOW} transition-shadow hover:shadow-md ${isFocused ? `${FOCUSED_ITEM} group-focus:outline-offset-2` : ""}`}
    >
      <div class="flex-grow p-4">
        <div class="mb-2 flex items-start justify-between gap-2">
          {/* One line with its ellipsis, also for a title with no place to break. */}
          <h3 class="min-w-0 truncate text-base font-medium text-gray-800" title={title}>
            <Marked text={title} terms={terms} />
          </h3>
          <FavoriteButton isFavorite={isFavorite} onToggle={() => onFavoriteToggle(id)} />
        </div>
        <p class="mb-3 line-clamp-3 h-[3.75rem] select-text text-sm text-gray-600 [overflow-wrap:anywhere]">
          <Marked text={content.slice(0, SHOWN_BODY)} terms={terms} isBody />
        </p>
        <div class="mb-3 flex h-6 gap-1 overflow-hidden">
          {tags.map((tag) => (
            <TagChip key={tag.id} tag={tag} />
          ))}
        </div>
      </div>
      <div class="flex items-center justify-between border-t border-gray-200 bg-gray-50 px-4 py-3">
        <span class="min-w-0 truncate text-xs text-gray-500" title={formatFullTime(dateModified)}>
          修改于 {formatRelativeTime(dateModified)}
        </span>
        <PromptActions
          onCopy={() => onCopy(prompt)}
          onEdit={() => onEdit(prompt)}
          onDelete={() => onDelete(id)}
        />
      </div>
    </article>
  );
});
