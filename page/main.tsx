import { render } from "preact";
import "./theme.css";
import { App } from "./views/App";

const root = document.getElementById("root");
if (!root) {
  throw new Error('The page document has no "#root" element');
}
render(<App />, root);

// No right-click menu anywhere, text fields included; keyboard editing is unaffected.
document.addEventListener("contextmenu", (event) => event.preventDefault());
