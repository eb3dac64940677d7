#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::store {

enum class MigrationKind { Forward, Reverse };

struct Migration {
  std::int64_t version = 0;
  std::string description;
  MigrationKind kind = MigrationKind::Forward;
  std::string sql;
  // Run just before sql and just after it, in its transaction, and outside its checksum: indexes
  // that spare the script's lookups a scan of a whole table, made and then dropped, so that the
  // schema it leaves is the one the script makes.
  std::string before = {};
  std::string after = {};
};

// Part of the file format: the ledger keeps this text's SHA-384, so a file migrated with it opens
// only with a program whose text is the same to the byte (the trailing space included).
inline constexpr std::string_view kInitialTablesScript = R"sql(CREATE TABLE IF NOT EXISTS prompts (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  is_favorite INTEGER DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_used_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS tags (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  color TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS prompt_tags (
  prompt_id TEXT NOT NULL,
  tag_id TEXT NOT NULL,
  PRIMARY KEY (prompt_id, tag_id),
  FOREIGN KEY (prompt_id) REFERENCES prompts(id) ON DELETE CASCADE,
  FOREIGN KEY (tag_id) REFERENCES tags(id) ON DELETE CASCADE
); )sql";

// The values last typed into a prompt's blanks, by blank name, offered again the next time. Part of
// the file format like the script above.
inline constexpr std::string_view kTemplateValuesScript =
    R"sql(CREATE TABLE IF NOT EXISTS template_values (
  prompt_id TEXT NOT NULL,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (prompt_id, name),
  FOREIGN KEY (prompt_id) REFERENCES prompts(id) ON DELETE CASCADE
);)sql";

// Makes tag names unique: a name is one tag, compared as exact text. The tags of one name made
// before are merged first into the one made first, the one that lookups by name found: every
// prompt keeps each tag it had, by that tag. Part of the file format, as the scripts above are.
inline constexpr std::string_view kUniqueTagNamesScript =
    R"sql(INSERT OR IGNORE INTO prompt_tags (prompt_id, tag_id)
SELECT pt.prompt_id, kept.id
FROM prompt_tags pt
JOIN tags merged ON merged.id = pt.tag_id
JOIN tags kept ON kept.rowid = (SELECT MIN(rowid) FROM tags WHERE name = merged.name)
WHERE merged.id <> kept.id;

DELETE FROM prompt_tags WHERE tag_id IN (
  SELECT id FROM tags WHERE rowid <> (SELECT MIN(rowid) FROM tags same WHERE same.name = tags.name)
);

DELETE FROM tags WHERE rowid <> (SELECT MIN(rowid) FROM tags same WHERE same.name = tags.name);

CREATE UNIQUE INDEX tags_name ON tags (name);)sql";

// The lookups of the script above, of a tag's namesakes and of a tag's links (the foreign key's
// cascade as each merged tag is deleted), would otherwise scan the whole table each: a time growing
// with the square of the tags.
inline constexpr std::string_view kUniqueTagNamesBefore =
    "CREATE INDEX _quillory_tags_by_name ON tags (name);"
    "CREATE INDEX _quillory_links_by_tag ON prompt_tags (tag_id);";
inline constexpr std::string_view kUniqueTagNamesAfter =
    "DROP INDEX _quillory_tags_by_name; DROP INDEX _quillory_links_by_tag;";

// The connection string under which the program registers its migrations, and the file it names
// in the data folder.
inline constexpr std::string_view kDatabase = "sqlite:quillory.db";
inline constexpr std::string_view kDatabaseFile = kDatabase.substr(kDatabase.find(':') + 1);

// The program's migrations, in the order they apply.
inline std::vector<Migration> migrations() {
  return {
      Migration{1, "create initial tables", MigrationKind::Forward,
                std::string(kInitialTablesScript)},
      Migration{2, "remember template values", MigrationKind::Forward,
                std::string(kTemplateValuesScript)},
      Migration{3, "unique tag names", MigrationKind::Forward, std::string(kUniqueTagNamesScript),
                std::string(kUniqueTagNamesBefore), std::string(kUniqueTagNamesAfter)},
  };
}

}  // namespace quillory::store
