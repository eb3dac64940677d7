import { getDatabase } from "./db";

/** One prompt as the palette searches and shows it. */
export interface PaletteEntry {
  id: string;
  title: string;
  content: string;
  tags: string[];
}

interface EntryRow {
  id: string;
  title: string;
  content: string;
  tags: string;
}

// Each prompt with its tag names as a JSON list.
const SELECT_ENTRIES =
  "SELECT p.id, p.title, p.content, (SELECT json_group_array(t.name) FROM prompt_tags pt JOIN tags t ON t.id = pt.tag_id WHERE pt.prompt_id = p.id) AS tags FROM prompts p";
// One statement for the whole library, most recently used first (a prompt never used counts from
// its creation), as the tray orders them.
const ENTRIES = `${SELECT_ENTRIES} ORDER BY p.last_used_at DESC, p.created_at DESC`;

const toEntry = ({ id, title, content, tags }: EntryRow): PaletteEntry => ({
  id,
  title,
  content,
  tags: JSON.parse(tags) as string[],
});

/** Every prompt as the palette searches it, most recently used first. */
export async function getPaletteEntries(): Promise<PaletteEntry[]> {
  const db = await getDatabase();
  return (await db.select<EntryRow>(ENTRIES)).map(toEntry);
}

/** One prompt as stored now, or undefined when the library no longer holds it. */
export async function getPaletteEntry(id: string): Promise<PaletteEntry | undefined> {
  const db = await getDatabase();
  const [row] = await db.select<EntryRow>(`${SELECT_ENTRIES} WHERE p.id = $1`, [id]);
  return row && toEntry(row);
}
