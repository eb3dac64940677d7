#include "library/exchange.h"

#include <map>

#include "store/bound_statements.h"

namespace quillory::library {

Result<Json> export_document(sqlite3* db) {
  // One read transaction: the three reads see the same library.
  if (auto begun = store::exec(db, "BEGIN"); !begun) {
    return fail(begun.error());
  }
  Json tags = Json::array();
  Json prompts = Json::array();
  std::map<std::string, Json> tags_of;
  auto read =
      store::each_row(db, "SELECT id, name, color FROM tags ORDER BY name, id", [&](auto* row) {
        tags.push_back({{"id", store::column_text(row, 0)},
                        {"name", store::column_text(row, 1)},
                        {"color", store::column_text(row, 2)}});
      });
  if (read) {
    // In the order the window shows a prompt's tags.
    read = store::each_row(
        db,
        "SELECT pt.prompt_id, t.name FROM prompt_tags pt JOIN tags t ON t.id = pt.tag_id"
        " ORDER BY pt.prompt_id, pt.tag_id",
        [&](auto* row) {
          auto& names = tags_of[store::column_text(row, 0)];
          if (names.is_null()) {
            names = Json::array();
          }
          names.push_back(store::column_text(row, 1));
        });
  }
  if (read) {
    read = store::each_row(
        db,
        "SELECT id, title, content, is_favorite, created_at, updated_at, last_used_at"
        " FROM prompts ORDER BY updated_at DESC, id",
        [&](auto* row) {
          const std::string id = store::column_text(row, 0);
          const auto names = tags_of.find(id);
          prompts.push_back({{"id", id},
                             {"title", store::column_text(row, 1)},
                             {"content", store::column_text(row, 2)},
                             {"favorite", sqlite3_column_int64(row, 3) == 1},
                             {"created_at", store::column_text(row, 4)},
                             {"updated_at", store::column_text(row, 5)},
                             {"last_used_at", store::column_text(row, 6)},
                             {"tags", names == tags_of.end() ? Json::array() : names->second}});
        });
  }
  static_cast<void>(store::exec(db, "COMMIT"));
  if (!read) {
    return fail(read.error());
  }
  return Json{{"format", kFormatName},
              {"version", kFormatVersion},
              {"tags", std::move(tags)},
              {"prompts", std::move(prompts)}};
}

std::string document_text(const Json& document) {
  // A stored text that is not UTF-8 would make the whole export fail; its bad bytes become U+FFFD.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace quillory::library
