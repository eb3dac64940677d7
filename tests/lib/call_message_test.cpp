/*
 * Checks how one line of text becomes a request: parse_request gives an id and, beside it, either
 * a call with its command and arguments or an error. Because the id stands apart from the call, a
 * refused line can still be answered under its own id. The errors are compared whole, so a change
 * of wording fails here.
 */
#include "shell/call_message.h"

#include <gtest/gtest.h>

namespace quillory::shell {
namespace {

TEST(HarnessRequest, ReadsIdCommandAndArgs) {
  const auto request = parse_request(
      R"({"id": 4, "cmd": "sql.select", "args": {"db": "sqlite:q.db", "values": [1]}})");
  EXPECT_EQ(request.id, 4);
  ASSERT_TRUE(request.call) << request.call.error();
  EXPECT_EQ(request.call.value().command, "sql.select");
  EXPECT_EQ(request.call.value().args.dump(), R"({"db":"sqlite:q.db","values":[1]})");

  // A request without args must come out with an empty object, not null, so code that looks up
  // arguments needs no special case.
  const auto no_args = parse_request(R"({"id": "a", "cmd": "sql.close"})");
  ASSERT_TRUE(no_args.call) << no_args.call.error();
  EXPECT_EQ(no_args.call.value().args, Json::object());
}

TEST(HarnessRequest, RefusesLinesItCannotRunUnambiguously) {
  struct Case {
    std::string line;
    Json id;
    std::string error;
  };
  // The id is null where the line as a whole is not one JSON object: the fourth line lacks its
  // last brace, so its 4 is not reported. A repeated key is reported under the top-level argument
  // that holds it: k repeats inside values, yet the message names statements, and names sql.batch
  // although cmd comes after args.
  const Case cases[] = {
      {R"({"id": 1, "cmd": "sql.load", "args": {"db": "sqlite:a.db", "db": "sqlite:b.db"}})", 1,
       "invalid args `db` for command `sql.load`: key db given twice"},
      {R"({"id": 2, "args": {"db": "x", "statements": [{"query": "a", "values": [{"k": 1, "k": 2}]}]},
           "cmd": "sql.batch"})",
       2, "invalid args `statements` for command `sql.batch`: key k given twice"},
      {R"({"id": 3, "cmd": "sql.load", "cmd": "sql.close", "args": {}})", 3,
       "invalid request: key cmd given twice"},
      {R"({"id": 4, "cmd": "sql.load", "args": {"db": "x"})", nullptr,
       "invalid request: expected one JSON object on one line"},
      {R"([{"id": 5}])", nullptr, "invalid request: expected one JSON object on one line"},
      {R"({"id": 6, "cmd": 7})", 6, "invalid request: cmd must be a string"},
      {R"({"id": 7, "cmd": "sql.load", "args": ["sqlite:a.db"]})", 7,
       "invalid request: args must be an object"},
  };
  for (const auto& c : cases) {
    const auto request = parse_request(c.line);
    EXPECT_EQ(request.id, c.id) << c.line;
    ASSERT_FALSE(request.call) << c.line;
    EXPECT_EQ(request.call.error(), c.error);
  }
}

TEST(HarnessRequest, SameKeyInSeparateObjectsIsNoDuplicate) {
  const auto request = parse_request(
      R"({"id": 1, "cmd": "sql.batch", "args": {"db": "x", "statements": [{"query": "a"}, {"query": "b"}]}})");
  ASSERT_TRUE(request.call) << request.call.error();
  EXPECT_EQ(request.call.value().args["statements"].size(), 2u);
}

}  // namespace
}  // namespace quillory::shell
