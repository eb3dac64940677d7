import type { Tag } from "../../data/types";
import { MaskIcon } from "./MaskIcon";
import { tagChipStyle } from "./chipColors";

/**
 * A tag as a pill: text and icon in a readable shade of the tag colour, on that colour at 21/255
 * ("15") opacity.
 * It never grows past one line: a long name ends in an ellipsis and shows whole as a tooltip.
 */
export function TagChip({
  tag,
  class: width = "min-w-0 max-w-full",
}: {
  tag: Tag;
  class?: string;
}) {
  return (
    <span
      class={`tag-chip inline-flex items-center rounded-full px-2 py-1 text-xs ${width}`}
      style={tagChipStyle(tag.color)}
      title={tag.name}
    >
      <MaskIcon name="tag" class="mr-1 h-3 w-3" />
      <span class="truncate">{tag.name}</span>
    </span>
  );
}

// Chips a row shows whole: a name cut short keeps three characters; the rest are counted.
const ROW_CHIPS = 2;

/**
 * A row's tags in the room of a table cell: at most two chips of a readable width, the second
 * giving its place to "+N" (the names of the rest as its tooltip) when there are more.
 */
export function RowTagChips({ tags }: { tags: Tag[] }) {
  const shown = tags.length <= ROW_CHIPS ? tags : tags.slice(0, ROW_CHIPS - 1);
  const rest = tags.slice(shown.length);
  return (
    <div class="flex min-w-0 items-center gap-1 overflow-hidden">
      {shown.map((tag) => (
        <TagChip key={tag.id} tag={tag} class="max-w-[5rem] shrink-0" />
      ))}
      {rest.length > 0 && (
        <span
          class="shrink-0 rounded-full bg-gray-100 px-2 py-1 text-xs text-gray-600"
          title={rest.map((tag) => tag.name).join("、")}
        >
          +{rest.length}
        </span>
      )}
    </div>
  );
}
