import { readFileSync } from "node:fs";
import plugin from "tailwindcss/plugin";

// The colours of the light and the dark appearance, by Tailwind's names. Every name is one CSS
// variable that the `dark` class on the root element switches, so the views name a colour once
// and get its counterpart in the dark appearance (surfaces dark, text light, accents lightened).
const themeColors = JSON.parse(
  readFileSync(new URL("./page/themeColors.json", import.meta.url), "utf8"),
);

const variable = (name) => `--color-${name}`;

function channels(hex) {
  const value = Number.parseInt(hex.slice(1), 16);
  return `${value >> 16} ${(value >> 8) & 255} ${value & 255}`;
}

function variables(colors) {
  return Object.fromEntries(
    Object.entries(colors).map(([name, hex]) => [variable(name), channels(hex)]),
  );
}

// {white, gray: {50: …}, …} for Tailwind, each colour read from its variable.
function colorNames() {
  const names = {};
  for (const name of Object.keys(themeColors.light)) {
    const color = `rgb(var(${variable(name)}) / <alpha-value>)`;
    const [family, shade] = name.split("-");
    if (shade === undefined) {
      names[family] = color;
    } else {
      names[family] = { ...names[family], [shade]: color };
    }
  }
  return names;
}

/** @type {import('tailwindcss').Config} */
export default {
  // Tests are left out so that they never change the built stylesheet.
  content: ["./page/**/*.{html,ts,tsx}", "!./page/**/*.test.{ts,tsx}"],
  darkMode: "class",
  // The defaults of the variables that transforms, shadows, rings and filters read are set on the
  // elements whose classes use them, not on every element and its ::before and ::after: some 35
  // variables on each made restyling a keystroke's cards cost more than the rest of the drawing.
  experimental: { optimizeUniversalDefaults: true },
  plugins: [
    plugin(({ addBase }) => {
      addBase({
        ":root": { ...variables(themeColors.light), "color-scheme": "light" },
        ":root.dark": { ...variables(themeColors.dark), "color-scheme": "dark" },
      });
    }),
  ],
  theme: {
    extend: {
      // The interface is in Simplified Chinese: its faces come first, so that Chinese never takes
      // the Japanese glyph forms of a generic fallback. Then the system's own, and the emoji fonts.
      fontFamily: {
        sans: [
          '"Noto Sans CJK SC"',
          '"Source Han Sans SC"',
          '"PingFang SC"',
          '"Hiragino Sans GB"',
          '"Microsoft YaHei"',
          "ui-sans-serif",
          "system-ui",
          "sans-serif",
          '"Apple Color Emoji"',
          '"Segoe UI Emoji"',
          '"Segoe UI Symbol"',
          '"Noto Color Emoji"',
        ],
      },
      colors: colorNames(),
    },
  },
};
