import { createLucideIcon } from "lucide-preact";

// The library's own trash can now carries slits; the cards and rows use the plain one (lid,
// body and handle), and the slitted one stays with the tag manager.
export const PlainTrash = createLucideIcon("plain-trash", [
  ["path", { d: "M3 6h18", key: "lid" }],
  ["path", { d: "M19 6v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6", key: "body" }],
  ["path", { d: "M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2", key: "handle" }],
]);
