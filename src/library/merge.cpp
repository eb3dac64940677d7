#include "library/exchange.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "base/times.h"
#include "bridge/tag_colors.h"
#include "library/document.h"
#include "library/library_file.h"
#include "store/bound_statements.h"

// The merge of a checked document into a library, in one transaction.
namespace quillory::library {

namespace {

// A UUID version 7 in lower-case hyphenated form, as the page makes them.
std::string uuid_v7(std::chrono::system_clock::time_point now) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  const auto ms = static_cast<std::uint64_t>(unix_milliseconds(now));
  const std::uint64_t a = random();
  const std::uint64_t b = random();
  std::uint8_t bytes[16];
  for (int i = 0; i < 6; ++i) {
    bytes[i] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
  }
  for (int i = 6; i < 16; ++i) {
    bytes[i] = static_cast<std::uint8_t>((i < 14 ? a : b) >> (8 * (i % 8)));
  }
  bytes[6] = static_cast<std::uint8_t>(0x70 | (bytes[6] & 0x0F));
  bytes[8] = static_cast<std::uint8_t>(0x80 | (bytes[8] & 0x3F));
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      out += '-';
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    out += hex;
  }
  return out;
}

// Same title and content: the test by which a prompt written by hand is one already stored.
std::size_t text_key(std::string_view title, std::string_view content) {
  const std::hash<std::string_view> hash;
  return hash(title) * 0x9E3779B97F4A7C15ULL ^ hash(content);
}

class Merge {
 public:
  Merge(sqlite3* db, std::chrono::system_clock::time_point now)
      : statements_(db), now_(now), now_text_(iso_time(now)) {}

  Result<ImportCounts> apply(const Document& document) {
    if (auto loaded = load_tags(); !loaded) {
      return fail(loaded.error());
    }
    // Matching by title and content is needed only for prompts that come without an id.
    if (std::any_of(document.prompts.begin(), document.prompts.end(),
                    [](const PromptEntry& prompt) { return !prompt.id; })) {
      if (auto loaded = load_texts(); !loaded) {
        return fail(loaded.error());
      }
    }
    for (const auto& tag : document.tags) {
      if (auto resolved = tag_id(tag.name, tag.id, tag.color); !resolved) {
        return fail(resolved.error());
      }
    }
    for (const auto& prompt : document.prompts) {
      if (auto merged = merge(prompt); !merged) {
        return fail(merged.error());
      }
    }
    return counts_;
  }

 private:
  // Every stored tag by its name, every id in use, and how many tags have each colour.
  Result<> load_tags() {
    return store::each_row(statements_.db(), "SELECT id, name, color FROM tags", [&](auto* row) {
      std::string id = store::column_text(row, 0);
      tag_ids_.insert(id);
      tags_.emplace(store::column_text(row, 1), std::move(id));
      ++colour_uses_[upper_case(store::column_text(row, 2))];
    });
  }

  // The first colour of the editor's palette that the fewest tags have, as the editor gives it.
  std::string next_colour() const {
    const auto uses = [&](std::string_view colour) {
      const auto found = colour_uses_.find(std::string(colour));
      return found == colour_uses_.end() ? 0 : found->second;
    };
    return std::string(*std::min_element(
        bridge::kEditorPalette.begin(), bridge::kEditorPalette.end(),
        [&](std::string_view a, std::string_view b) { return uses(a) < uses(b); }));
  }

  // Where each stored prompt's title and content lead; a key's rows are compared in full later.
  Result<> load_texts() {
    texts_loaded_ = true;
    return store::each_row(
        statements_.db(), "SELECT rowid, title, content FROM prompts", [&](auto* row) {
          texts_.emplace(text_key(store::column_text(row, 1), store::column_text(row, 2)),
                         sqlite3_column_int64(row, 0));
        });
  }

  void remember_texts(std::int64_t rowid, const PromptEntry& prompt) {
    if (texts_loaded_) {
      texts_.emplace(text_key(prompt.title, prompt.content), rowid);
    }
  }

  // Whether a stored prompt, or one this import wrote, has the same title and content.
  Result<bool> has_same_texts(const PromptEntry& prompt) {
    const auto [first, last] = texts_.equal_range(text_key(prompt.title, prompt.content));
    for (auto candidate = first; candidate != last; ++candidate) {
      auto same = statements_.first_row(
          "SELECT 1 FROM prompts WHERE rowid = ?1 AND title = ?2 AND content = ?3",
          {candidate->second, std::string_view(prompt.title), std::string_view(prompt.content)},
          [](sqlite3_stmt*) {});
      if (!same || same.value()) {
        return same;
      }
    }
    return false;
  }

  // The id of the stored tag with exactly this name (a name is one tag), or of a new one made
  // from the file's id (when no tag has it yet) and colour, else the editor's next colour.
  Result<std::string> tag_id(const std::string& name, const std::optional<std::string>& file_id,
                             const std::optional<std::string>& color) {
    if (const auto known = tags_.find(name); known != tags_.end()) {
      return known->second;
    }
    std::string id = file_id && !tag_ids_.contains(*file_id) ? *file_id : uuid_v7(now_);
    const std::string colour = color ? *color : next_colour();
    if (auto made = statements_.run(
            "INSERT INTO tags (id, name, color) VALUES (?1, ?2, ?3)",
            {std::string_view(id), std::string_view(name), std::string_view(colour)});
        !made) {
      return fail(made.error());
    }
    ++counts_.tags_created;
    ++colour_uses_[colour];
    tag_ids_.insert(id);
    tags_.emplace(name, id);
    return id;
  }

  Result<> link_tags(const std::string& prompt_id, const std::vector<std::string>& names) {
    for (const auto& name : names) {
      auto tag = tag_id(name, std::nullopt, std::nullopt);
      if (!tag) {
        return fail(tag.error());
      }
      if (auto linked =
              statements_.run("INSERT INTO prompt_tags (prompt_id, tag_id) VALUES (?1, ?2)",
                              {std::string_view(prompt_id), std::string_view(tag.value())});
          !linked) {
        return linked;
      }
    }
    return {};
  }

  static store::BoundValue text_or_null(const std::optional<std::string>& text) {
    return text ? store::BoundValue(std::string_view(*text)) : store::BoundValue(nullptr);
  }

  static store::BoundValue favorite_or_null(const std::optional<bool>& favorite) {
    return favorite ? store::BoundValue(std::int64_t{*favorite ? 1 : 0})
                    : store::BoundValue(nullptr);
  }

  Result<> add(const std::string& id, const PromptEntry& prompt) {
    const std::string& created = prompt.created_at.value_or(now_text_);
    const std::string& updated = prompt.updated_at.value_or(created);
    auto added = statements_.run(
        "INSERT INTO prompts (id, title, content, is_favorite, created_at, updated_at,"
        " last_used_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, COALESCE(?7, CURRENT_TIMESTAMP))",
        {std::string_view(id), std::string_view(prompt.title), std::string_view(prompt.content),
         std::int64_t{prompt.favorite.value_or(false)}, std::string_view(created),
         std::string_view(updated), text_or_null(prompt.last_used_at)});
    if (!added) {
      return added;
    }
    remember_texts(sqlite3_last_insert_rowid(statements_.db()), prompt);
    ++counts_.added;
    return link_tags(id, prompt.tags);
  }

  Result<> replace(std::int64_t rowid, const PromptEntry& prompt) {
    const std::string& id = *prompt.id;
    auto replaced = statements_.run(
        "UPDATE prompts SET title = ?1, content = ?2,"
        " is_favorite = COALESCE(?3, is_favorite),"
        " created_at = COALESCE(?4, created_at), updated_at = ?5,"
        " last_used_at = COALESCE(?6, last_used_at) WHERE id = ?7",
        {std::string_view(prompt.title), std::string_view(prompt.content),
         favorite_or_null(prompt.favorite), text_or_null(prompt.created_at),
         std::string_view(*prompt.updated_at), text_or_null(prompt.last_used_at),
         std::string_view(id)});
    if (!replaced) {
      return replaced;
    }
    // Its old key stays behind; the full comparison passes over it.
    remember_texts(rowid, prompt);
    if (auto unlinked = statements_.run("DELETE FROM prompt_tags WHERE prompt_id = ?1", {id});
        !unlinked) {
      return unlinked;
    }
    ++counts_.updated;
    return link_tags(id, prompt.tags);
  }

  Result<> merge(const PromptEntry& prompt) {
    if (!prompt.id) {
      // Written by hand: the same title and content already stored is the same prompt, so a
      // second import of the list adds nothing.
      auto same = has_same_texts(prompt);
      if (!same) {
        return fail(same.error());
      }
      if (same.value()) {
        ++counts_.unchanged;
        return {};
      }
      return add(uuid_v7(now_), prompt);
    }
    std::int64_t rowid = 0;
    std::string updated_at;
    auto stored = statements_.first_row("SELECT rowid, updated_at FROM prompts WHERE id = ?1",
                                        {*prompt.id}, [&](sqlite3_stmt* row) {
                                          rowid = sqlite3_column_int64(row, 0);
                                          updated_at = store::column_text(row, 1);
                                        });
    if (!stored) {
      return fail(stored.error());
    }
    if (!stored.value()) {
      return add(*prompt.id, prompt);
    }
    if (prompt.updated_at && comparable_time(*prompt.updated_at) > comparable_time(updated_at)) {
      return replace(rowid, prompt);
    }
    ++counts_.unchanged;
    return {};
  }

  store::BoundStatements statements_;
  std::chrono::system_clock::time_point now_;
  std::string now_text_;
  std::unordered_map<std::string, std::string> tags_;  // name → id: stored, or made by this import
  std::unordered_set<std::string> tag_ids_;
  std::unordered_map<std::string, int> colour_uses_;  // upper-case colour → tags that have it
  bool texts_loaded_ = false;
  std::unordered_multimap<std::size_t, std::int64_t> texts_;  // text_key → rowid
  ImportCounts counts_;
};

}  // namespace

Result<ImportCounts> import_text(sqlite3* db, std::string_view text,
                                 std::chrono::system_clock::time_point now) {
  auto document = read_document(text);
  if (!document) {
    return fail(document.error());
  }
  return in_transaction(db, [&] { return Merge(db, now).apply(document.value()); });
}

std::string describe(const ImportCounts& counts) {
  return "新增 " + std::to_string(counts.added) + " 条，更新 " + std::to_string(counts.updated) +
         " 条，未变 " + std::to_string(counts.unchanged) + " 条；新建标签 " +
         std::to_string(counts.tags_created) + " 个";
}

}  // namespace quillory::library
