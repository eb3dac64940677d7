import { getDatabase } from "./db";

/**
 * Characters of a body the palette keeps as written: what a row shows under the title. The whole
 * body is read for the search's index and then let go; the prompt is read again when pasted.
 */
export const PREVIEW_LENGTH = 200;

/** One prompt as the palette lists it. */
export interface PaletteEntry {
  id: string;
  title: string;
  tags: string[];
  /** The body's first PREVIEW_LENGTH characters. */
  preview: string;
  /** When it was last changed, as stored: an entry with the same time need not be read again. */
  updated: string;
}

/** One prompt whole, as stored now: what the palette pastes. */
export interface PalettePrompt {
  id: string;
  title: string;
  content: string;
  tags: string[];
}

interface EntryRow {
  id: string;
  title: string;
  tags: string;
  preview: string;
  updated: string;
}

interface PromptRow {
  id: string;
  title: string;
  content: string;
  tags: string;
}

interface BodyRow {
  id: string;
  content: string;
}

// Each prompt's tag names as a JSON list.
const TAG_NAMES =
  "(SELECT json_group_array(t.name) FROM prompt_tags pt JOIN tags t ON t.id = pt.tag_id WHERE pt.prompt_id = p.id) AS tags";
// One statement for the whole library, most recently used first (a prompt never used counts from
// its creation), as the tray orders them.
const ENTRIES = `SELECT p.id, p.title, ${TAG_NAMES}, substr(p.content, 1, ${PREVIEW_LENGTH}) AS preview, p.updated_at AS updated FROM prompts p ORDER BY p.last_used_at DESC, p.created_at DESC`;
const PROMPT = `SELECT p.id, p.title, p.content, ${TAG_NAMES} FROM prompts p WHERE p.id = $1`;
const BODIES = "SELECT id, content FROM prompts WHERE id IN (SELECT value FROM json_each($1))";

/** Every prompt as the palette lists it, most recently used first. */
export async function getPaletteEntries(): Promise<PaletteEntry[]> {
  const db = await getDatabase();
  return (await db.select<EntryRow>(ENTRIES)).map(({ id, title, tags, preview, updated }) => ({
    id,
    title,
    tags: JSON.parse(tags) as string[],
    preview,
    updated,
  }));
}

/** The whole bodies of these prompts, by id, in one statement; a prompt since deleted has none. */
export async function getPaletteBodies(ids: string[]): Promise<Map<string, string>> {
  if (ids.length === 0) {
    return new Map();
  }
  const db = await getDatabase();
  const rows = await db.select<BodyRow>(BODIES, [JSON.stringify(ids)]);
  return new Map(rows.map(({ id, content }) => [id, content]));
}

/** One prompt as stored now, or undefined when the library no longer holds it. */
export async function getPalettePrompt(id: string): Promise<PalettePrompt | undefined> {
  const db = await getDatabase();
  const [row] = await db.select<PromptRow>(PROMPT, [id]);
  return (
    row && {
      id: row.id,
      title: row.title,
      content: row.content,
      tags: JSON.parse(row.tags) as string[],
    }
  );
}
