import themeColors from "../../themeColors.json";

type Rgb = [number, number, number];

function rgb(hex: string): Rgb {
  const value = Number.parseInt(hex.slice(1, 7), 16);
  return [value >> 16, (value >> 8) & 255, value & 255];
}

function hex(color: Rgb): string {
  return `#${color.map((part) => Math.round(part).toString(16).padStart(2, "0")).join("")}`;
}

function linear(part: number): number {
  const c = part / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

function luminance([r, g, b]: Rgb): number {
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

/** The WCAG contrast ratio of two opaque colours, from 1 to 21. */
export function contrast(a: string, b: string): number {
  const [x, y] = [luminance(rgb(a)), luminance(rgb(b))];
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

function mix(from: Rgb, to: Rgb, share: number): Rgb {
  const step = (i: 0 | 1 | 2) => from[i] + (to[i] - from[i]) * share;
  return [step(0), step(1), step(2)];
}

/** What a chip's background (the tag's colour at 21/255) looks like over a surface. */
export function chipGround(color: string, surface: string): string {
  return hex(mix(rgb(surface), rgb(color), 0x15 / 255));
}

/** WCAG AA for the chips' small text. */
export const CHIP_CONTRAST = 4.5;

// The surfaces chips are shown on: cards and rows, and the editor's tag box.
const SURFACES = ["white", "gray-50"] as const;

/**
 * The tag's colour, taken toward black (light appearance) or white (dark) just far enough that
 * the text reads at AA contrast on the chip over every surface it is shown on.
 */
export function chipText(color: string, appearance: "light" | "dark"): string {
  const toward: Rgb = appearance === "light" ? [0, 0, 0] : [255, 255, 255];
  const grounds = SURFACES.map((name) => chipGround(color, themeColors[appearance][name]));
  for (let step = 0; ; step += 1) {
    const text = hex(mix(rgb(color), toward, step / 20));
    if (step === 20 || grounds.every((ground) => contrast(text, ground) >= CHIP_CONTRAST)) {
      return text;
    }
  }
}

const styles = new Map<string, Record<string, string>>();

/** The inline style of a chip of the tag's colour, with the `tag-chip` class of theme.css. */
export function tagChipStyle(color: string): Record<string, string> {
  let style = styles.get(color);
  if (!style) {
    style = {
      backgroundColor: `${color}15`,
      "--chip-text": chipText(color, "light"),
      "--chip-text-dark": chipText(color, "dark"),
    };
    styles.set(color, style);
  }
  return style;
}
