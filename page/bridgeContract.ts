// Generated from src/bridge/contract.json by tools/bridgeNames.ts: edit the list.
/** The paste keys simulate_paste takes; the first is the default. */
export const PASTE_KEYS = ["auto", "ctrl+v", "ctrl+shift+v", "shift+insert"] as const;
export type PasteKey = (typeof PASTE_KEYS)[number];

// The host's answers that the page reads, as the host writes them.
export interface PasteMechanism {
  mechanism: string;
  reason: string | null;
  restoreUnavailable: string | null;
}

export interface PaletteShortcut {
  accelerator: string;
  problem: string | null;
  note: string | null;
}

export interface RestoreQuestion {
  id: number;
  file: string;
  written: string;
  prompts: number;
  tags: number;
  currentPrompts: number;
}
