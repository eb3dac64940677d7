#include "app/library_actions.h"

#include <chrono>
#include <ctime>

#include "app/config.h"
#include "base/file_reading.h"
#include "base/times.h"
#include "bridge/contract.h"
#include "library/backups.h"
#include "library/exchange.h"
#include "library/library_file.h"
#include "library/own_files.h"
#include "library/restore.h"
#include "store/migrations.h"

namespace quillory {

namespace {

Result<std::string> read_file(const std::filesystem::path& file) {
  auto read = read_regular_file(file, library::kMaxImportBytes);
  if (const auto* problem = std::get_if<FileProblem>(&read)) {
    return fail("无法读取 " + file.string() + "：" +
                file_problem_text(*problem, library::kMaxImportBytes));
  }
  return std::move(std::get<std::string>(read));
}

}  // namespace

Result<Json> library_document(const std::filesystem::path& data_dir) {
  auto db = library::open_library(data_dir / store::kDatabaseFile);
  if (!db) {
    return fail("无法打开提示词库：" + db.error());
  }
  auto document = library::export_document(db.value().get());
  if (!document) {
    return fail("无法读取提示词库：" + document.error());
  }
  return document;
}

Result<ActionDone> export_library_to(const std::filesystem::path& data_dir,
                                     const std::filesystem::path& file) {
  auto target = library::open_output_target(data_dir, file);
  if (!target) {
    return fail(target.error());
  }
  auto document = library_document(data_dir);
  if (!document) {
    return fail("导出失败：" + document.error());
  }
  if (auto written =
          library::write_output(target.value(), library::document_text(document.value()));
      !written) {
    return fail("导出失败：" + written.error());
  }
  return ActionDone{"已导出 " + std::to_string(document.value()["prompts"].size()) +
                        " 条提示词和 " + std::to_string(document.value()["tags"].size()) +
                        " 个标签到 " + file.string(),
                    false};
}

Result<ActionDone> backup_library_to(const std::filesystem::path& data_dir,
                                     const std::filesystem::path& file) {
  auto target = library::open_output_target(data_dir, file);
  if (!target) {
    return fail(target.error());
  }
  if (auto done = library::backup_database(data_dir / store::kDatabaseFile, target.value());
      !done) {
    return fail("备份失败：" + done.error());
  }
  return ActionDone{"已备份到 " + file.string(), false};
}

Result<ActionDone> import_library_from(const std::filesystem::path& data_dir,
                                       const std::filesystem::path& file) {
  auto text = read_file(file);
  if (!text) {
    return fail("导入失败：" + text.error());
  }
  auto db = library::open_library(data_dir / store::kDatabaseFile);
  if (!db) {
    return fail("无法打开提示词库：" + db.error());
  }
  auto counts =
      library::import_text(db.value().get(), text.value(), std::chrono::system_clock::now());
  if (!counts) {
    return fail("导入失败，提示词库未作任何更改：" + counts.error());
  }
  return ActionDone{"导入完成：" + library::describe(counts.value()),
                    counts.value().changed_anything()};
}

Result<ActionDone> restore_library_from(const std::filesystem::path& data_dir,
                                        const std::filesystem::path& file) {
  auto saved =
      library::restore_library(data_dir / store::kDatabaseFile, file,
                               data_dir / library::kBackupFolder, std::chrono::system_clock::now());
  if (!saved) {
    return fail("恢复被拒绝：" + saved.error());
  }
  std::string message = "已从 " + file.string() + " 恢复提示词库";
  if (!saved.value().empty()) {
    message += "；原来的提示词库已备份到 " + saved.value().string();
  }
  return ActionDone{message, true};
}

Result<RestoreQuestion> restore_question(const std::filesystem::path& data_dir,
                                         const std::filesystem::path& file) {
  auto summary = library::inspect_backup(file);
  if (!summary) {
    return fail("恢复被拒绝：" + summary.error());
  }
  auto db = library::open_library(data_dir / store::kDatabaseFile);
  if (!db) {
    return fail("无法打开提示词库：" + db.error());
  }
  auto current = store::prepare(db.value().get(), "SELECT count(*) FROM prompts");
  if (!current) {
    return fail("无法读取提示词库：" + current.error());
  }
  if (sqlite3_step(current.value().get()) != SQLITE_ROW) {
    return fail("无法读取提示词库：" + store::database_error(db.value().get()));
  }
  return RestoreQuestion{local_time_text(summary.value().written, "%Y-%m-%d %H:%M"),
                         summary.value().prompts, summary.value().tags,
                         sqlite3_column_int64(current.value().get(), 0)};
}

Json restore_question_answer(std::int64_t id, const std::filesystem::path& file,
                             const RestoreQuestion& asked) {
  return {{"question", bridge::answer_json(bridge::RestoreQuestionAnswer{
                           .id = id,
                           .file = file.filename().string(),
                           .written = asked.written,
                           .prompts = asked.prompts,
                           .tags = asked.tags,
                           .current_prompts = asked.current_prompts})}};
}

}  // namespace quillory
