import { readFileSync, readdirSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import tagColors from "../src/bridge/tag_colors.json";
import themeColors from "./themeColors.json";
import { CHIP_CONTRAST, chipGround, chipText, contrast } from "./views/controls/chipColors";

type ColorName = keyof typeof themeColors.light;

// WCAG AA: 4.5 for text, 3 for icons that tell a state or an action (non-text contrast).
const TEXT = 4.5;
const ICON = 3;

// Each text colour of the views with the grounds it is drawn on.
const PAIRS: [ColorName, ColorName, number][] = [
  ["gray-800", "white", TEXT],
  ["gray-800", "gray-50", TEXT],
  ["gray-800", "gray-100", TEXT],
  ["gray-800", "gray-200", TEXT],
  ["gray-800", "yellow-200", TEXT], // a search match inherits its row's text colour
  ["gray-700", "amber-100", TEXT], // a template's marked blanks and built-ins
  ["gray-700", "sky-100", TEXT],
  ["gray-700", "white", TEXT],
  ["gray-700", "gray-50", TEXT],
  ["gray-700", "gray-100", TEXT],
  ["gray-700", "gray-200", TEXT],
  ["gray-600", "white", TEXT],
  ["gray-600", "gray-50", TEXT],
  ["gray-600", "gray-100", TEXT],
  ["gray-500", "white", TEXT],
  ["gray-500", "gray-50", TEXT],
  ["gray-500", "gray-100", TEXT],
  ["gray-500", "gray-200", TEXT],
  ["white", "blue-500", TEXT],
  ["white", "blue-600", TEXT],
  ["white", "blue-700", TEXT],
  ["white", "red-600", TEXT],
  ["white", "red-700", TEXT],
  ["white", "primary-500", TEXT],
  ["white", "primary-600", TEXT],
  ["white", "gray-800", TEXT],
  ["red-500", "white", TEXT],
  ["red-500", "red-100", TEXT],
  ["red-600", "white", TEXT],
  ["red-600", "red-50", TEXT],
  ["red-700", "white", TEXT],
  ["red-700", "red-100", TEXT],
  ["primary-500", "primary-50", TEXT],
  ["primary-500", "primary-100", TEXT],
  ["primary-600", "primary-50", TEXT],
  ["primary-100", "gray-800", TEXT],
  ["green-600", "white", TEXT],
  ["green-700", "green-50", TEXT],
  ["yellow-700", "yellow-50", TEXT],
  ["blue-700", "blue-50", TEXT],
  ["blue-600", "white", TEXT], // the tag manager's 新建标签 under the pointer
  ["gray-400", "white", ICON],
  ["gray-400", "gray-50", ICON],
  ["yellow-400", "white", ICON],
  ["yellow-400", "gray-50", ICON],
  ["yellow-500", "gray-50", ICON],
  ["blue-500", "white", ICON],
  ["primary-500", "white", ICON],
];

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      return sources(path);
    }
    return /\.(tsx|ts|html)$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

describe("colour contrast", () => {
  it.each(["light", "dark"] as const)("every text and icon pair reads at AA in %s", (theme) => {
    const failing = PAIRS.map(([text, ground, minimum]) => ({
      pair: `${text} on ${ground}`,
      ratio: contrast(themeColors[theme][text], themeColors[theme][ground]),
      minimum,
    })).filter(({ ratio, minimum }) => ratio < minimum);
    expect(failing).toEqual([]);
  });

  it("checks every text colour the views use", () => {
    const root = import.meta.dirname;
    const checked = new Set(PAIRS.map(([text]) => text));
    const unchecked = sources(root).flatMap((file) =>
      [...readFileSync(file, "utf8").matchAll(/\btext-([a-z]+-\d+|white)\b/g)]
        .map((match) => match[1])
        .filter((color) => !checked.has(color as ColorName))
        .map((color) => `${relative(root, file)}: text-${color}`),
    );
    expect(unchecked).toEqual([]);
  });

  it("has every colour the views name change with the appearance", () => {
    const root = import.meta.dirname;
    const named = sources(root).flatMap((file) =>
      [
        ...readFileSync(file, "utf8").matchAll(
          /\b(?:bg|text|border|ring|divide|outline|from|to|via|fill|stroke)-((?:slate|gray|zinc|neutral|stone|red|orange|amber|yellow|lime|green|emerald|teal|cyan|sky|blue|indigo|violet|purple|fuchsia|pink|rose|primary)-\d+)\b/g,
        ),
      ]
        .map((match) => match[1]!)
        .filter((color) => !(color in themeColors.light))
        .map((color) => `${relative(root, file)}: ${color}`),
    );
    expect(named).toEqual([]);
  });

  it("has both appearances name the same colours", () => {
    expect(Object.keys(themeColors.dark).sort()).toEqual(Object.keys(themeColors.light).sort());
  });

  it.each(["light", "dark"] as const)(
    "shows every tag colour's chip text at AA on its chip in %s",
    (theme) => {
      const colors = [...new Set([...tagColors.editor, ...tagColors.manager])];
      const failing = colors.flatMap((color) => {
        const text = chipText(color, theme);
        return (["white", "gray-50"] as const)
          .map((surface) => chipGround(color, themeColors[theme][surface]))
          .filter((ground) => contrast(text, ground) < CHIP_CONTRAST)
          .map((ground) => `${color}: ${text} on ${ground}`);
      });
      expect(failing).toEqual([]);
    },
  );

  it("keeps a chip's text in its tag's hue, only as dark or light as it must be", () => {
    // Already readable on its light chip: unchanged; amber is not, and is darkened.
    expect(chipText("#000000", "light")).toBe("#000000");
    expect(contrast("#F59E0B", chipGround("#F59E0B", "#FFFFFF"))).toBeLessThan(CHIP_CONTRAST);
    const amber = chipText("#F59E0B", "light");
    expect(amber).not.toBe("#f59e0b");
    const [red, green, blue] = [1, 3, 5].map((i) => Number.parseInt(amber.slice(i, i + 2), 16));
    expect(red).toBeGreaterThan(green ?? 255);
    expect(green).toBeGreaterThan(blue ?? 255);
  });
});
