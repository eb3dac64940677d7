import { v7 as uuidv7 } from "uuid";
import { log } from "../log";
import { getDatabase, withDatabase, type Database } from "./db";
import type { Tag, TagInput, TagWithCount } from "./types";

interface TagCountRow {
  id: string;
  name: string;
  color: string;
  prompt_count: number;
}

interface TagLookupRow {
  id: string;
  color: string;
}

/** Every stored tag with the number of prompts that carry it, by name. */
export async function getAllTags(): Promise<TagWithCount[]> {
  const db = await getDatabase();
  const rows = await db.select<TagCountRow>(
    "SELECT t.id, t.name, t.color, COUNT(pt.prompt_id) as prompt_count FROM tags t LEFT JOIN prompt_tags pt ON t.id = pt.tag_id GROUP BY t.id, t.name, t.color ORDER BY t.name ASC",
  );
  return rows.map((row) => ({
    id: row.id,
    name: row.name,
    color: row.color,
    count: row.prompt_count,
  }));
}

export async function updateTag(id: string, name: string, color: string): Promise<boolean> {
  return withDatabase("更新标签失败:", async (db) => {
    await db.execute("UPDATE tags SET name = $1, color = $2 WHERE id = $3", [name, color, id]);
    return true;
  });
}

export async function deleteTag(id: string): Promise<boolean> {
  return withDatabase("删除标签失败:", async (db) => {
    // Together, so a failure cannot leave the tag stored without its links.
    await db.batch([
      { query: "DELETE FROM prompt_tags WHERE tag_id = $1", values: [id] },
      { query: "DELETE FROM tags WHERE id = $1", values: [id] },
    ]);
    return true;
  });
}

/** The stored tag of exactly this name (a name is one tag), or undefined. */
export async function findTagByName(name: string): Promise<Tag | undefined> {
  const db = await getDatabase();
  const rows = await db.select<Tag>("SELECT id, name, color FROM tags WHERE name = $1", [name]);
  return rows[0];
}

/** Stores a new tag; the store refuses a name that a tag has. */
export async function createTag(name: string, color: string): Promise<Tag> {
  return withDatabase("创建标签失败:", async (db) => {
    const tag = { id: uuidv7(), name, color };
    await db.execute("INSERT INTO tags (id, name, color) VALUES ($1, $2, $3)", [
      tag.id,
      tag.name,
      tag.color,
    ]);
    return tag;
  });
}

/**
 * Merges the tag `fromId` into the tag `intoId`: every prompt that carried it carries `intoId`
 * (once), and `fromId` is deleted. All or nothing.
 */
export async function mergeTag(fromId: string, intoId: string): Promise<boolean> {
  return withDatabase("合并标签失败:", async (db) => {
    await db.batch([
      {
        query:
          "INSERT OR IGNORE INTO prompt_tags (prompt_id, tag_id) SELECT prompt_id, $2 FROM prompt_tags WHERE tag_id = $1",
        values: [fromId, intoId],
      },
      { query: "DELETE FROM prompt_tags WHERE tag_id = $1", values: [fromId] },
      { query: "DELETE FROM tags WHERE id = $1", values: [fromId] },
    ]);
    return true;
  });
}

const BY_NAME = "SELECT id, color FROM tags WHERE name = $1";

async function findTag(
  db: Database,
  query: string,
  value: string,
): Promise<TagLookupRow | undefined> {
  const rows = await db.select<TagLookupRow>(query, [value]);
  return rows[0];
}

/**
 * Resolves the editor's tags to stored ones, by id first and by exact name second, creating
 * the missing ones. Each statement runs on its own: a tag created here stays created even when
 * the caller's save then fails. A tag whose insert is refused is left out. A name that another
 * save stores meanwhile resolves to that tag: names are unique.
 */
export async function ensureTagsExist(tags: TagInput[], db: Database): Promise<Tag[]> {
  const finalTags: Tag[] = [];
  for (const tag of tags) {
    let found: TagLookupRow | undefined;
    if (tag.id) {
      found = await findTag(db, "SELECT id, color FROM tags WHERE id = $1", tag.id);
      if (!found) {
        log.warn("提供的标签 ID " + tag.id + " 未找到，将按名称查找...");
      }
    }
    found ??= await findTag(db, BY_NAME, tag.name);
    if (!found) {
      const id = uuidv7();
      let inserted: boolean;
      try {
        const { rowsAffected } = await db.execute(
          "INSERT INTO tags (id, name, color) VALUES ($1, $2, $3) ON CONFLICT (name) DO NOTHING",
          [id, tag.name, tag.color],
        );
        inserted = rowsAffected === 1;
      } catch (reason) {
        log.error("创建标签 " + tag.name + " 失败:", reason);
        log.error("创建标签时发生未知错误: " + tag.name, reason);
        continue;
      }
      // Not inserted: another save stored the name since the lookup above.
      found = inserted ? { id, color: tag.color } : await findTag(db, BY_NAME, tag.name);
    }
    if (!found) {
      // Stored by that other save and deleted again before this lookup.
      continue;
    }
    const entry: Tag = { id: found.id, name: tag.name, color: found.color || tag.color };
    finalTags.push(entry);
    log.info("[ensureTagsExist] Added tag to final list:", entry);
  }
  log.info("[ensureTagsExist] Returning finalTags:", finalTags);
  return finalTags;
}
