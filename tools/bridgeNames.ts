import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { format, resolveConfig } from "prettier";
import type { Plugin } from "vite";

/** src/bridge/names.json: each call with the windows whose page makes it, and the events. */
interface BridgeNames {
  calls: Record<string, string[]>;
  events: string[];
}

/**
 * src/bridge/contract.json: the paste keys, and each answer the page reads as its fields,
 * "name: type" in TypeScript's words.
 */
interface BridgeContract {
  pasteKeys: string[];
  answers: Record<string, string[]>;
}

const LIST = new URL("../src/bridge/names.json", import.meta.url);
const MODULE = new URL("../page/bridgeNames.ts", import.meta.url);
const CONTRACT = new URL("../src/bridge/contract.json", import.meta.url);
const CONTRACT_MODULE = new URL("../page/bridgeContract.ts", import.meta.url);

function union(name: string, members: string[]): string {
  return `export type ${name} =\n${members.map((member) => `  | ${JSON.stringify(member)}`).join("\n")};\n`;
}

/** The module's text, formatted as the repository's sources are. */
async function formatted(module: URL, text: string): Promise<string> {
  const path = fileURLToPath(module);
  return format(text, { ...(await resolveConfig(path)), filepath: path });
}

/** The page's module of the names. */
function bridgeNamesModule(names: BridgeNames): string {
  return [
    "// Generated from src/bridge/names.json by tools/bridgeNames.ts: edit the list.\n",
    "/** A call the host answers: one of the program's commands or a service's operation. */\n",
    union("Call", Object.keys(names.calls).sort()),
    "\n/** An event that travels through the host's event bus. */\n",
    union("EventName", names.events),
  ].join("");
}

/** The page's module of the paste keys and of the answers' types. */
function bridgeContractModule(contract: BridgeContract): string {
  const answers = Object.entries(contract.answers).map(
    ([name, fields]) =>
      `export interface ${name} {\n${fields.map((field) => `  ${field};`).join("\n")}\n}\n`,
  );
  return [
    "// Generated from src/bridge/contract.json by tools/bridgeNames.ts: edit the list.\n",
    "/** The paste keys simulate_paste takes; the first is the default. */\n",
    `export const PASTE_KEYS = ${JSON.stringify(contract.pasteKeys)} as const;\n`,
    "export type PasteKey = (typeof PASTE_KEYS)[number];\n",
    "\n// The host's answers that the page reads, as the host writes them.\n",
    answers.join("\n"),
  ].join("");
}

/** Writes the module unless it has that text already. */
async function write(module: URL, text: string): Promise<void> {
  const wanted = await formatted(module, text);
  let current = "";
  try {
    current = readFileSync(module, "utf8");
  } catch {
    // Not written yet.
  }
  if (current !== wanted) {
    writeFileSync(module, wanted);
  }
}

const read = <T>(list: URL): T => JSON.parse(readFileSync(list, "utf8")) as T;

/**
 * Writes page/bridgeNames.ts and page/bridgeContract.ts from the lists whenever Vite or Vitest
 * starts, before anything is compiled, so that the page is checked against the lists the host is
 * built from. The modules are kept in the repository for editors and for a type check on a fresh
 * clone.
 */
export function bridgeNames(): Plugin {
  return {
    name: "quillory-bridge-names",
    async config() {
      await write(MODULE, bridgeNamesModule(read<BridgeNames>(LIST)));
      await write(CONTRACT_MODULE, bridgeContractModule(read<BridgeContract>(CONTRACT)));
    },
  };
}
