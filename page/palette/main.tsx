import { render } from "preact";
import "../theme.css";
import { Palette } from "./Palette";

const root = document.getElementById("root");
if (!root) {
  throw new Error('The palette document has no "#root" element');
}
render(<Palette />, root);

document.addEventListener("contextmenu", (event) => event.preventDefault());
