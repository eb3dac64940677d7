/** @type {import('tailwindcss').Config} */
export default {
  // Tests are left out so that they never change the built stylesheet.
  content: ["./page/**/*.{html,ts,tsx}", "!./page/**/*.test.{ts,tsx}"],
  theme: {
    extend: {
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
