/*
 * Checks which calls the router lets through and how the text of a call is parsed. The router
 * tests send each call through a fresh router with two registered operations and a dispatcher, and
 * record both the answer and whether a handler ran. The parsing tests give parse_call raw text and
 * look at the command, the arguments or the error.
 */
#include <gtest/gtest.h>

#include <optional>

#include "lib/config.h"
#include "shell/router.h"

namespace quillory::shell {
namespace {

struct Outcome {
  std::optional<Answer> answer;
  bool service_ran = false;
  bool command_ran = false;
};

// The handlers and the reply write to the local outcome by reference, so the answer has to arrive
// before invoke returns; the callers assert that there is one.
Outcome call(const Caller& caller, const std::string& command) {
  Outcome outcome;
  Router router(permissions(), std::string(page_origin()));
  router.add_operation("sql.select", [&](const Caller&, const Json&, Reply reply) {
    outcome.service_ran = true;
    reply(Json::array());
  });
  // This operation is registered although the main page may not call it, so its refusal below
  // comes from the permissions and not from a missing handler.
  router.add_operation("window.list", [&](const Caller&, const Json&, Reply reply) {
    outcome.service_ran = true;
    reply(Json::array());
  });
  router.set_dispatcher([&](Invoke& invoke) {
    // Returning false leaves the call unanswered here, so the router still has to answer it.
    if (invoke.command != "greet") {
      return false;
    }
    outcome.command_ran = true;
    invoke.reply(Json("hello"));
    return true;
  });
  router.invoke(caller, Invoke{command, Json::object(), [&](Answer a) { outcome.answer = a; }});
  return outcome;
}

TEST(Router, AdmitsOnlyTheMainWindowsOwnPage) {
  const std::string own = std::string(page_origin()) + "/index.html";
  struct Case {
    Caller caller;
    std::string command;
    bool admitted;
  };
  // Label, address and command must all fit. A query or fragment after the page's address does no
  // harm, while a host that merely starts with localhost is refused.
  const std::vector<Case> cases{
      {{"main", own}, "greet", true},
      {{"main", own}, "sql.select", true},
      {{"main", own + "?q=1#x"}, "sql.select", true},
      {{"main", own}, "window.list", false},
      {{"other", own}, "greet", false},
      {{"other", own}, "sql.select", false},
      {{"main", "https://example.com/"}, "greet", false},
      {{"main", "https://example.com/"}, "sql.select", false},
      {{"main", "quillory://localhost.example.com/"}, "greet", false},
      {{"main", "data:text/html,<p>x</p>"}, "greet", false},
      {{"main", "about:blank"}, "sql.select", false},
      {{"main", ""}, "greet", false},
  };
  for (const auto& c : cases) {
    const auto outcome = call(c.caller, c.command);
    ASSERT_TRUE(outcome.answer.has_value());
    EXPECT_EQ(outcome.answer->ok(), c.admitted)
        << c.caller.window_label << ' ' << c.caller.url << ' ' << c.command;
    // An error answer alone would not do: a refused call must not have reached a handler at all.
    EXPECT_EQ(outcome.service_ran || outcome.command_ran, c.admitted);
    if (!c.admitted) {
      EXPECT_NE(outcome.answer->error().find(c.command), std::string::npos);
    }
  }
}

TEST(Router, UnknownCommandsAreNotFound) {
  const Caller main{"main", std::string(page_origin()) + "/"};
  // Names match exactly, so a capital letter or a trailing space makes another command. Nothing in
  // call registers sql.load, so it gets the same answer.
  for (const std::string command : {"Greet", "greet ", "nothing", "sql.load"}) {
    const auto outcome = call(main, command);
    ASSERT_TRUE(outcome.answer.has_value());
    EXPECT_EQ(outcome.answer->error(), "command " + command + " not found");
  }
}

TEST(ParseCall, ReadsCommandAndArguments) {
  auto call = parse_call(R"({"cmd":"greet","args":{"name":"Ada"}})");
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call.value().command, "greet");
  EXPECT_EQ(call.value().args, Json({{"name", "Ada"}}));
  auto bare = parse_call(R"({"cmd":"simulate_paste"})");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare.value().args, Json::object());
}

TEST(ParseCall, RefusesMalformedMessagesAndRepeatedKeys) {
  // Each error is looked for as a part of the message, so the parser may add detail around it. For
  // a key repeated deeper down, the message names both the outer argument and the key: items and
  // id in the last case.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"not json", "invalid call message"},
      {R"(["greet"])", "invalid call message"},
      {R"({"cmd":1})", "invalid call message"},
      {R"({"cmd":"greet","cmd":"x"})", "invalid call message"},
      {R"({"cmd":"greet","args":[]})", "the arguments of greet are not an object"},
      {R"({"cmd":"greet","args":{"name":"a","name":"b"}})",
       "invalid args `name` for command `greet`: duplicate field `name`"},
      {R"({"cmd":"update_tray_menu","args":{"items":[{"id":"a","title":"x","id":"b"}]}})",
       "invalid args `items` for command `update_tray_menu`: duplicate field `id`"},
  };
  for (const auto& [text, error] : cases) {
    auto call = parse_call(text);
    ASSERT_FALSE(call.ok()) << text;
    EXPECT_NE(call.error().find(error), std::string::npos) << call.error();
  }
}

TEST(ParseCall, TheSameKeyInSeparateObjectsIsNoRepeat) {
  // Both items have an id and a title; keys are compared within one object, not across the array.
  auto call = parse_call(
      R"({"cmd":"update_tray_menu","args":{"items":[{"id":"a","title":"x"},{"id":"b","title":"y"}]}})");
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call.value().args.at("items").size(), 2u);
}

}  // namespace
}  // namespace quillory::shell
