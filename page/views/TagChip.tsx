import { Tag as TagIcon } from "lucide-preact";
import type { Tag } from "../data/types";

/** A tag as a pill: text and icon in the tag colour, on that colour at 21/255 ("15") opacity. */
export function TagChip({ tag }: { tag: Tag }) {
  return (
    <span
      class="inline-flex items-center rounded-full px-2 py-1 text-xs"
      style={{ backgroundColor: `${tag.color}15`, color: tag.color }}
    >
      <TagIcon size={12} class="mr-1" />
      {tag.name}
    </span>
  );
}
