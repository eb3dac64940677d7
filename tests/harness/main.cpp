// Serves the SQL store over standard input and output for the page's data-layer tests: one JSON
// request per line in, one answer per line out, in the order the calls complete.

#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

#include "app/windows.h"
#include "shell/call_message.h"
#include "shell/context.h"
#include "shell/router.h"
#include "shell/service.h"
#include "shell/worker_pool.h"
#include "store/migrations.h"
#include "store/sql_store_service.h"
#include "store/sqlite.h"

namespace {

using namespace quillory;

class AnswerWriter {
 public:
  void write(const Json& id, shell::Answer answer) {
    // A database may hold text that is not UTF-8; it must not end the session.
    const std::string line = shell::answer_envelope(
        "{\"id\":" + id.dump(-1, ' ', false, Json::error_handler_t::replace) + ",",
        std::move(answer));
    const std::lock_guard lock(mutex_);
    std::cout << line << '\n' << std::flush;
  }

 private:
  std::mutex mutex_;
};

// Reads one line into line, without its newline; false at the end of input. Of a line longer than
// a call message may be, only enough is kept for the parser to refuse it: no input can exhaust the
// memory.
bool read_line(std::streambuf& in, std::string& line) {
  line.clear();
  int c = in.sbumpc();
  if (c == std::char_traits<char>::eof()) {
    return false;
  }
  for (; c != '\n' && c != std::char_traits<char>::eof(); c = in.sbumpc()) {
    if (line.size() <= shell::kMaxMessageBytes) {
      line += static_cast<char>(c);
    }
  }
  return true;
}

// A test's own change to the schema (a trigger that refuses a page's write, a table dropped under
// it), made as another program would, on a connection of its own: the store's may not.
constexpr std::string_view kChangeSchema = "harness.change_schema";

shell::Answer change_schema(const std::filesystem::path& data_dir, const Json& args) {
  auto query = shell::string_arg(args, "query", std::string(kChangeSchema));
  if (!query) {
    return fail(query.error());
  }
  auto connection = store::open_library_connection(data_dir / store::kDatabaseFile);
  if (!connection) {
    return fail(connection.error());
  }
  store::Database database(std::move(connection).value());
  if (auto done = database.run(query.value(), Json::array(), store::Rows::Discard); !done) {
    return fail(done.error());
  }
  return shell::AnswerValue(Json(nullptr));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--data-dir") != 0) {
    std::cerr << "usage: quillory-harness --data-dir DIR\n";
    return 2;
  }
  const std::filesystem::path data_dir = argv[2];
  // Input is read a byte at a time; unsynchronised streams buffer it.
  std::ios::sync_with_stdio(false);

  shell::WorkerPool workers;
  // The main window's page, whose calls to the store the harness answers.
  shell::Router router({{std::string(kMainWindow), std::string(shell::kAppOrigin),
                         bridge::calls_of_page(kMainWindow)}},
                       std::string(shell::kAppOrigin));
  shell::ServiceHost host{workers,
                          [data_dir]() -> Result<std::filesystem::path> { return data_dir; }};
  store::SqlStoreService service;
  service.add_migrations(std::string(store::kDatabase), store::migrations());
  service.attach(router, host);

  // The caller the webview bridge would report for the main window's own page.
  const shell::Caller page{std::string(kMainWindow), std::string(shell::kAppOrigin) + "/", 0};
  AnswerWriter writer;
  std::string line;
  while (read_line(*std::cin.rdbuf(), line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      continue;
    }
    auto request = shell::parse_request(line);
    if (!request.call) {
      writer.write(request.id, fail(request.call.error()));
      continue;
    }
    auto& call = request.call.value();
    if (call.command == kChangeSchema) {
      writer.write(request.id, change_schema(data_dir, call.args));
      continue;
    }
    router.invoke(page, shell::Invoke{std::move(call.command), std::move(call.args),
                                      [&writer, id = request.id](shell::Answer answer) {
                                        writer.write(id, std::move(answer));
                                      }});
  }
  workers.join();
  return 0;
}
