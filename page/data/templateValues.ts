import type { FieldValues } from "../template/template";
import { getDatabase } from "./db";

/** The values last typed into the prompt's blanks, by blank name. */
export async function getTemplateValues(promptId: string): Promise<FieldValues> {
  const db = await getDatabase();
  const rows = await db.select<{ name: string; value: string }>(
    "SELECT name, value FROM template_values WHERE prompt_id = $1",
    [promptId],
  );
  return new Map(rows.map(({ name, value }) => [name, value]));
}

// One statement, so that the palette (which has no batches) writes all the values at once. The
// values go as a list of pairs: a JSON object would be made from an object keyed by blank names.
const REMEMBER =
  "INSERT INTO template_values (prompt_id, name, value) SELECT $1, json_extract(value, '$[0]'), json_extract(value, '$[1]') FROM json_each($2) WHERE true ON CONFLICT (prompt_id, name) DO UPDATE SET value = excluded.value";

/** Keeps the values the prompt was just used with, to offer them the next time. */
export async function rememberTemplateValues(promptId: string, values: FieldValues): Promise<void> {
  if (values.size === 0) {
    return;
  }
  const db = await getDatabase();
  await db.execute(REMEMBER, [promptId, JSON.stringify([...values])]);
}
