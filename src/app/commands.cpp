#include "app/commands.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "app/library_actions.h"
#include "app/paste.h"
#include "app/windows.h"
#include "library/backups.h"

namespace quillory {

namespace {

Result<std::string> item_field(const Json& element, const char* key) {
  if (!element.contains(key)) {
    return fail("missing field `" + std::string(key) + "`");
  }
  const Json& value = element.at(key);
  if (!value.is_string()) {
    return fail("invalid type for field `" + std::string(key) + "`: expected a string, found " +
                value.dump());
  }
  return value.get<std::string>();
}

shell::Answer greet(const Json& args) {
  auto name = shell::string_arg(args, "name", "greet");
  if (!name) {
    return fail(name.error());
  }
  return Json("Hello, " + name.value() + ", and welcome to Quillory!");
}

shell::Answer done(Result<> outcome) {
  if (!outcome) {
    return fail(outcome.error());
  }
  return Json(nullptr);
}

using Body = std::function<shell::Answer(shell::App&, const Json& args)>;

// Runs on the thread that delivers the call.
shell::Command now(Body body) {
  return [body = std::move(body)](shell::App& app, const Json& args, shell::Reply reply) {
    reply(body(app, args));
  };
}

// Runs on a command worker: the body may wait on child processes or the UI thread.
shell::Command on_worker(Body body) {
  return [body = std::move(body)](shell::App& app, const Json& args, shell::Reply reply) {
    app.spawn([&app, body, args, reply = std::move(reply)] { reply(body(app, args)); });
  };
}

using Act = Result<ActionDone> (*)(const std::filesystem::path& data_dir,
                                   const std::filesystem::path& file);

// What the choosers are for: files exchanged with other programs and people, or a backup to
// restore.
enum class Purpose { Exchange, Restore };

// Where each chooser starts: the user's documents folder for exchange files, the library's
// backups for a restore, and then the folder of the file last chosen for the same purpose, for as
// long as the program runs. Used on the UI thread only, where commands and choosers answer.
class ChooserFolders {
 public:
  std::filesystem::path start(Purpose purpose, shell::App& app) const {
    if (const auto last = last_.find(purpose); last != last_.end()) {
      return last->second;
    }
    if (purpose == Purpose::Restore) {
      if (auto dir = app.app_data_dir()) {
        return dir.value() / library::kBackupFolder;
      }
    }
    return {};
  }
  void chosen(Purpose purpose, const std::filesystem::path& file) {
    last_[purpose] = file.parent_path();
  }

 private:
  std::map<Purpose, std::filesystem::path> last_;
};

// Opens the chooser for the purpose and hands the chosen file to `then` on the UI thread;
// answers null at once when the person cancelled.
void choose(shell::App& app, const std::shared_ptr<ChooserFolders>& folders, Purpose purpose,
            shell::FileChoice choice, shell::Reply reply,
            std::function<void(std::filesystem::path, shell::Reply)> then) {
  choice.folder = folders->start(purpose, app);
  app.choose_file(choice, [folders, purpose, then = std::move(then), reply = std::move(reply)](
                              std::optional<std::filesystem::path> file) mutable {
    if (!file) {
      reply(Json(nullptr));
      return;
    }
    folders->chosen(purpose, *file);
    then(*file, std::move(reply));
  });
}

// Runs a library action on a command worker; a file the user picked may hold anything, so
// whatever goes wrong is answered, never fatal.
template <class Work>
void act_on_worker(shell::App& app, shell::Reply reply, Work work) {
  app.spawn([&app, reply = std::move(reply), work = std::move(work)] {
    auto dir = app.app_data_dir();
    if (!dir) {
      reply(fail(dir.error()));
      return;
    }
    reply([&]() -> shell::Answer {
      try {
        return work(dir.value());
      } catch (const std::exception& error) {
        return fail(std::string("操作失败：") + error.what());
      }
    }());
  });
}

shell::Answer done_answer(const Result<ActionDone>& done) {
  if (!done) {
    return fail(done.error());
  }
  return Json{{"message", done.value().message}, {"libraryChanged", done.value().library_changed}};
}

// The window's library commands: the host's file chooser names the file, never the page. Answers
// null when the chooser was cancelled, else {message, libraryChanged}.
shell::Command file_command(std::shared_ptr<ChooserFolders> folders, shell::FileChoice choice,
                            Act act) {
  return [folders = std::move(folders), choice = std::move(choice), act](
             shell::App& app, const Json&, shell::Reply reply) {
    choose(app, folders, Purpose::Exchange, choice, std::move(reply),
           [&app, act](std::filesystem::path file, shell::Reply answer) {
             act_on_worker(app, std::move(answer), [act, file](const std::filesystem::path& dir) {
               return done_answer(act(dir, file));
             });
           });
  };
}

// The backup chosen for a restore, waiting for the person's yes; a later choice replaces it.
class PendingRestore {
 public:
  std::int64_t hold(std::filesystem::path file) {
    const std::lock_guard lock(mutex_);
    file_ = std::move(file);
    return ++id_;
  }
  // The file held under id, let go of; nullopt when another choice has replaced it or it was
  // taken already.
  std::optional<std::filesystem::path> take(std::int64_t id) {
    const std::lock_guard lock(mutex_);
    if (id != id_ || !file_) {
      return std::nullopt;
    }
    return std::exchange(file_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::int64_t id_ = 0;
  std::optional<std::filesystem::path> file_;
};

// A restore asks first: the chooser names the backup, the answer {question} says what it holds and
// what it would replace, and only confirm_restore with the question's id replaces the library.
shell::Command restore_command(std::shared_ptr<ChooserFolders> folders,
                               std::shared_ptr<PendingRestore> pending, shell::FileChoice choice) {
  return [folders = std::move(folders), pending = std::move(pending), choice = std::move(choice)](
             shell::App& app, const Json&, shell::Reply reply) {
    choose(app, folders, Purpose::Restore, choice, std::move(reply),
           [&app, pending](std::filesystem::path file, shell::Reply answer) {
             act_on_worker(app, std::move(answer),
                           [pending, file](const std::filesystem::path& dir) -> shell::Answer {
                             auto question = restore_question(dir, file);
                             if (!question) {
                               return fail(question.error());
                             }
                             return restore_question_answer(pending->hold(file), file,
                                                            question.value());
                           });
           });
  };
}

shell::Command confirm_restore_command(std::shared_ptr<PendingRestore> pending) {
  return [pending = std::move(pending)](shell::App& app, const Json& args, shell::Reply reply) {
    if (!args.is_object() || !args.contains("id") || !args.at("id").is_number_integer()) {
      reply(fail(shell::argument_error("confirm_restore", "id", "expected the question's id")));
      return;
    }
    auto file = pending->take(args.at("id").get<std::int64_t>());
    if (!file) {
      reply(fail("恢复被拒绝：这次恢复已不再等待确认，请重新选择备份"));
      return;
    }
    act_on_worker(app, std::move(reply), [file = *file](const std::filesystem::path& dir) {
      return done_answer(restore_library_from(dir, file));
    });
  };
}

}  // namespace

Result<std::vector<PromptMenuItem>> decode_menu_items(const Json& args) {
  auto invalid = [](const std::string& why) {
    return fail(shell::argument_error("update_tray_menu", "items", why));
  };
  if (!args.is_object() || !args.contains("items")) {
    return invalid("command update_tray_menu missing required key items");
  }
  const Json& list = args.at("items");
  if (!list.is_array()) {
    return invalid("expected a list, found " + list.dump());
  }
  std::vector<PromptMenuItem> items;
  items.reserve(list.size());
  for (const Json& element : list) {
    if (!element.is_object()) {
      return invalid("expected an object with `id` and `title`, found " + element.dump());
    }
    auto id = item_field(element, "id");
    if (!id) {
      return invalid(id.error());
    }
    auto title = item_field(element, "title");
    if (!title) {
      return invalid(title.error());
    }
    items.push_back({std::move(id).value(), std::move(title).value()});
  }
  return items;
}

std::vector<shell::NamedCommand> commands(Palette& palette) {
  using Mode = shell::FileChoice::Mode;
  const std::pair<std::string, std::vector<std::string>> json = {"JSON 文档", {"*.json"}};
  const std::pair<std::string, std::vector<std::string>> database = {"Quillory 数据库",
                                                                     {"*.db", "*.sqlite"}};
  const std::pair<std::string, std::vector<std::string>> any = {"所有文件", {"*"}};
  const std::string cancel = "取消";
  auto folders = std::make_shared<ChooserFolders>();
  auto pending = std::make_shared<PendingRestore>();
  return {
      {"greet", now([](shell::App&, const Json& args) { return greet(args); })},
      // On the UI thread, where the tray lives: the menu is replaced there directly instead of
      // from a worker that waits on that thread.
      {"update_tray_menu", now([](shell::App& app, const Json& args) -> shell::Answer {
         auto items = decode_menu_items(args);
         if (!items) {
           return fail(items.error());
         }
         return done(update_tray_menu(app, items.value()));
       })},
      {"simulate_paste",
       on_worker([](shell::App& app, const Json& args) { return done(paste_or_tell(app, args)); })},
      {"open_accessibility_settings", on_worker([](shell::App& app, const Json&) {
         return done(app.keystrokes().open_settings());
       })},
      {"check_accessibility_permission",
       on_worker([](shell::App& app, const Json&) -> shell::Answer {
         return Json(app.keystrokes().readiness().mechanism.has_value());
       })},
      {"paste_mechanism", on_worker([](shell::App& app, const Json&) -> shell::Answer {
         return paste_mechanism(app);
       })},
      {"hide_palette", on_worker([&palette](shell::App& app, const Json& args) -> shell::Answer {
         // Given back by default: leaving the palette returns the user to where they were.
         const bool give_back = !args.is_object() || args.value("giveBack", true) != false;
         palette.close(app, give_back);
         return Json(nullptr);
       })},
      // The tray chose a prompt with blanks, or the desktop takes a copy only from a window of the
      // program that has the focus: the prompt is copied in the palette's window, which gives
      // the focus back before the paste as it does for its own choices.
      {"fill_in_palette", on_worker([&palette](shell::App& app, const Json& args) -> shell::Answer {
         auto id = shell::string_arg(args, "id", "fill_in_palette");
         if (!id) {
           return fail(id.error());
         }
         palette.open(app, std::move(id).value());
         return Json(nullptr);
       })},
      {"clipboard_needs_focus", on_worker([](shell::App& app, const Json&) -> shell::Answer {
         return Json(app.clipboard_needs_focus());
       })},
      // The main window shows its first content (or, hidden, has loaded it): the palette, put
      // off so that loading its page does not slow the start, is made now.
      {"main_painted", now([](shell::App& app, const Json&) -> shell::Answer {
         static_cast<void>(app.get_window(kPaletteWindow));
         return Json(nullptr);
       })},
      {"palette_shortcut", on_worker([&palette](shell::App& app, const Json&) -> shell::Answer {
         return palette.shortcut(app);
       })},
      {"set_palette_shortcut",
       on_worker([&palette](shell::App& app, const Json& args) -> shell::Answer {
         auto accelerator = shell::string_arg(args, "accelerator", "set_palette_shortcut");
         if (!accelerator) {
           return fail(accelerator.error());
         }
         return done(palette.set_shortcut(app, accelerator.value()));
       })},
      {"export_library",
       file_command(
           folders,
           {Mode::Save, "导出提示词库", "导出", "quillory-library.json", {}, {json, any}, cancel},
           export_library_to)},
      {"import_library",
       file_command(folders, {Mode::Open, "导入提示词", "导入", "", {}, {json, any}, cancel},
                    import_library_from)},
      {"restore_library",
       restore_command(folders, pending,
                       {Mode::Open, "从备份恢复", "选择", "", {}, {database, any}, cancel})},
      {"confirm_restore", confirm_restore_command(pending)},
  };
}

}  // namespace quillory
