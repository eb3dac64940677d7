import { v7 as uuidv7 } from "uuid";
import { log } from "../log";
import { getDatabase, withDatabase, type Database, type Statement } from "./db";
import { ensureTagsExist } from "./tags";
import type { Prompt, PromptInput, Tag } from "./types";

export interface PromptRow {
  id: string;
  title: string;
  content: string;
  is_favorite: number | null;
  created_at: string;
  updated_at: string;
  last_used_at: string | null;
}

const LINK_TAG = "INSERT INTO prompt_tags (prompt_id, tag_id) VALUES ($1, $2)";

async function getPromptTags(db: Database, promptId: string): Promise<Tag[]> {
  const rows = await db.select<Tag>(
    "SELECT t.* FROM tags t JOIN prompt_tags pt ON t.id = pt.tag_id WHERE pt.prompt_id = $1",
    [promptId],
  );
  return rows.map(({ id, name, color }) => ({ id, name, color }));
}

interface TagLink extends Tag {
  prompt_id: string;
}

// Ordered as the one-prompt query above gives a prompt's tags: by the link's key.
const LINKS =
  "SELECT pt.prompt_id, t.id, t.name, t.color FROM prompt_tags pt JOIN tags t ON t.id = pt.tag_id";
const LINK_ORDER = "ORDER BY pt.prompt_id, pt.tag_id";

/** The tags of every prompt, or of the listed prompts only, in one statement. */
async function tagsByPrompt(db: Database, ids?: string[]): Promise<Map<string, Tag[]>> {
  const links = ids
    ? await db.select<TagLink>(
        `${LINKS} WHERE pt.prompt_id IN (SELECT value FROM json_each($1)) ${LINK_ORDER}`,
        [JSON.stringify(ids)],
      )
    : await db.select<TagLink>(`${LINKS} ${LINK_ORDER}`);
  const byPrompt = new Map<string, Tag[]>();
  // One record per tag, shared by the prompts that carry it: a large library links few tags
  // many times over.
  const records = new Map<string, Tag>();
  for (const { prompt_id, id, name, color } of links) {
    let tag = records.get(id);
    if (!tag) {
      tag = { id, name, color };
      records.set(id, tag);
    }
    const tags = byPrompt.get(prompt_id);
    if (tags) {
      tags.push(tag);
    } else {
      byPrompt.set(prompt_id, [tag]);
    }
  }
  return byPrompt;
}

// A new prompt counts as used when it was made, as the store's own default for last_used_at has
// it; written here so that the record handed back says the same as the row.
const storeTime = (iso: string) => iso.slice(0, 19).replace("T", " ");

/** Turns a stored row into the page's record. */
function toPrompt(row: PromptRow, tags: Tag[]): Prompt {
  return {
    id: row.id,
    title: row.title,
    content: row.content,
    isFavorite: row.is_favorite === 1,
    dateCreated: row.created_at,
    dateModified: row.updated_at,
    ...(row.last_used_at !== null && { dateUsed: row.last_used_at }),
    tags,
  };
}

function withTags(rows: PromptRow[], tags: Map<string, Tag[]>): Prompt[] {
  return rows.map((row) => toPrompt(row, tags.get(row.id) ?? []));
}

/** Records of the rows, with the tags of all of them read in one statement. */
export async function toPrompts(db: Database, rows: PromptRow[]): Promise<Prompt[]> {
  if (rows.length === 0) {
    return [];
  }
  return withTags(
    rows,
    await tagsByPrompt(
      db,
      rows.map((row) => row.id),
    ),
  );
}

/** The store links a tag to a prompt once, so a tag named twice keeps its first place only. */
function distinctTags(tags: Tag[]): Tag[] {
  const seen = new Set<string>();
  return tags.filter((tag) => !seen.has(tag.id) && seen.add(tag.id));
}

function linkStatements(promptId: string, tags: Tag[]): Statement[] {
  return tags.map((tag) => ({ query: LINK_TAG, values: [promptId, tag.id] }));
}

function notFoundForUpdate(id: string): Error {
  return new Error("更新时未找到提示词 " + id);
}

const NEWEST_FIRST = "SELECT * FROM prompts ORDER BY updated_at DESC";

export async function getAllPrompts(): Promise<Prompt[]> {
  const db = await getDatabase();
  // Two statements whatever the library's size: the list, and the tags of all prompts.
  const [rows, tags] = await Promise.all([db.select<PromptRow>(NEWEST_FIRST), tagsByPrompt(db)]);
  return withTags(rows, tags);
}

/** The most recently updated prompts, at most limit of them: the head of getAllPrompts' list. */
export async function getNewestPrompts(limit: number): Promise<Prompt[]> {
  const db = await getDatabase();
  return toPrompts(db, await db.select<PromptRow>(`${NEWEST_FIRST} LIMIT $1`, [limit]));
}

export async function getPromptById(id: string): Promise<Prompt | null> {
  const db = await getDatabase();
  const [row] = await db.select<PromptRow>("SELECT * FROM prompts WHERE id = $1", [id]);
  return row ? toPrompt(row, await getPromptTags(db, id)) : null;
}

export async function createPrompt(input: PromptInput): Promise<Prompt> {
  return withDatabase("Error during prompt creation process (original error):", async (db) => {
    const now = new Date().toISOString();
    const id = uuidv7();
    const tags = distinctTags(await ensureTagsExist(input.tags, db));
    // The row and its links are written together, so a failed save leaves no untagged prompt.
    await db.batch([
      {
        query:
          "INSERT INTO prompts (id, title, content, is_favorite, created_at, updated_at, last_used_at) VALUES ($1, $2, $3, 0, $4, $5, $6)",
        values: [id, input.title, input.content, now, now, storeTime(now)],
      },
      ...linkStatements(id, tags),
    ]);
    return {
      id,
      title: input.title,
      content: input.content,
      isFavorite: false,
      dateCreated: now,
      dateModified: now,
      dateUsed: storeTime(now),
      tags,
    };
  });
}

export async function updatePrompt(id: string, input: PromptInput): Promise<Prompt> {
  return withDatabase("Error during prompt update process (original error):", async (db) => {
    const now = new Date().toISOString();
    const tags = distinctTags(await ensureTagsExist(input.tags, db));
    const [stored] = await db.select<{
      is_favorite: number | null;
      created_at: string;
      last_used_at: string | null;
    }>("SELECT is_favorite, created_at, last_used_at FROM prompts WHERE id = $1", [id]);
    if (!stored) {
      throw notFoundForUpdate(id);
    }
    // Together, so a failed save never leaves the prompt without its old links.
    const [updated] = await db.batch([
      {
        query: "UPDATE prompts SET title = $1, content = $2, updated_at = $3 WHERE id = $4",
        values: [input.title, input.content, now, id],
      },
      { query: "DELETE FROM prompt_tags WHERE prompt_id = $1", values: [id] },
      ...linkStatements(id, tags),
    ]);
    // Deleted by someone else since the look-up: nothing was written, so report it as missing.
    if (!updated || updated.rowsAffected === 0) {
      throw notFoundForUpdate(id);
    }
    return {
      id,
      title: input.title,
      content: input.content,
      isFavorite: stored.is_favorite === 1,
      dateCreated: stored.created_at,
      dateModified: now,
      ...(stored.last_used_at !== null && { dateUsed: stored.last_used_at }),
      tags,
    };
  });
}

export async function deletePrompt(id: string): Promise<boolean> {
  return withDatabase("Error deleting prompt:", async (db) => {
    // Together, so a failure cannot leave the prompt stored without its links.
    await db.batch([
      { query: "DELETE FROM prompt_tags WHERE prompt_id = $1", values: [id] },
      { query: "DELETE FROM prompts WHERE id = $1", values: [id] },
    ]);
    return true;
  });
}

/**
 * Stores a deleted prompt again as it was: its id, texts, favourite flag, the three times and
 * its tags, in one transaction. A tag deleted since is left out. Gives the prompt as stored.
 */
export async function restorePrompt(prompt: Prompt): Promise<Prompt> {
  return withDatabase("Error restoring prompt:", async (db) => {
    await db.batch([
      {
        query:
          "INSERT INTO prompts (id, title, content, is_favorite, created_at, updated_at, last_used_at) VALUES ($1, $2, $3, $4, $5, $6, $7)",
        values: [
          prompt.id,
          prompt.title,
          prompt.content,
          prompt.isFavorite ? 1 : 0,
          prompt.dateCreated,
          prompt.dateModified,
          prompt.dateUsed ?? null,
        ],
      },
      ...distinctTags(prompt.tags).map((tag) => ({
        query: "INSERT INTO prompt_tags (prompt_id, tag_id) SELECT $1, id FROM tags WHERE id = $2",
        values: [prompt.id, tag.id],
      })),
    ]);
    const restored = await getPromptById(prompt.id);
    if (!restored) {
      throw new Error("恢复后未找到提示词 " + prompt.id);
    }
    return restored;
  });
}

export async function toggleFavorite(id: string): Promise<boolean> {
  return withDatabase("切换收藏状态失败:", async (db) => {
    const [row] = await db.select<{ is_favorite: number | null }>(
      "SELECT is_favorite FROM prompts WHERE id = $1",
      [id],
    );
    if (!row) {
      log.warn("ToggleFavorite: Prompt with id " + id + " not found.");
      return false;
    }
    const value = row.is_favorite === 1 ? 0 : 1;
    await db.execute("UPDATE prompts SET is_favorite = $1 WHERE id = $2", [value, id]);
    return value === 1;
  });
}
