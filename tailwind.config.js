/** @type {import('tailwindcss').Config} */
export default {
  // Tests are left out so that they never change the built stylesheet.
  content: ["./page/**/*.{html,ts,tsx}", "!./page/**/*.test.{ts,tsx}"],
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
      colors: {
        primary: {
          50: "#F3F1FE",
          100: "#E9E4FD",
          500: "#6147E5",
          600: "#5139C4",
        },
      },
    },
  },
};
