import type { Tag } from "../data/types";
import { MaskIcon } from "./MaskIcon";

/** A tag as a pill: text and icon in the tag colour, on that colour at 21/255 ("15") opacity. */
export function TagChip({ tag }: { tag: Tag }) {
  return (
    <span
      class="inline-flex items-center rounded-full px-2 py-1 text-xs"
      style={{ backgroundColor: `${tag.color}15`, color: tag.color }}
    >
      <MaskIcon name="tag" class="mr-1 h-3 w-3" />
      {tag.name}
    </span>
  );
}
