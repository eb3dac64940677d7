import { Copy, Pencil, Star, Tag } from "lucide-preact";
import { h, render, type FunctionComponent } from "preact";
import { PlainTrash } from "./icons";

// Cards and rows draw their icons as masks over the text colour, one image per shape, rather
// than as inline SVG: without a GPU the SVG elements of a screenful of cards cost WebKit more to
// build and lay out than the rest of the cards together, and every search and scroll builds
// them anew. A mask is one box, and its image is decoded once for all of them.
const SHAPES = {
  copy: [Copy, {}],
  pencil: [Pencil, {}],
  trash: [PlainTrash, {}],
  star: [Star, {}],
  "star-filled": [Star, { fill: "currentColor" }],
  tag: [Tag, {}],
} satisfies Record<string, [FunctionComponent<Record<string, string>>, Record<string, string>]>;

export type MaskIconName = keyof typeof SHAPES;

// The icon's own markup as an image address.
function imageOf(icon: FunctionComponent<Record<string, string>>, props: Record<string, string>) {
  const holder = document.createElement("div");
  render(h(icon, props), holder);
  return `url("data:image/svg+xml,${encodeURIComponent(holder.innerHTML)}")`;
}

// theme.css gives each `mask-icon-NAME` class the image in `--icon-NAME`.
for (const [name, [icon, props]] of Object.entries(SHAPES)) {
  document.documentElement.style.setProperty(`--icon-${name}`, imageOf(icon, props));
}

/** The named icon in the current text colour; `class` gives its size. */
export function MaskIcon({ name, class: size }: { name: MaskIconName; class: string }) {
  return <span aria-hidden="true" class={`mask-icon mask-icon-${name} ${size}`} />;
}
