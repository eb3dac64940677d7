import { render } from "preact";
import "./theme.css";
import { Wiring } from "./views/Wiring";

const root = document.getElementById("root");
if (!root) {
  throw new Error('The page document has no "#root" element');
}
render(<Wiring />, root);

// No right-click menu anywhere, text fields included; keyboard editing is unaffected.
document.addEventListener("contextmenu", (event) => event.preventDefault());
