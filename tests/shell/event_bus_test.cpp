#include "shell/event_bus.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/config.h"

namespace quillory::shell {
namespace {

using Delivery = std::tuple<std::string, std::string, std::string>;  // label, event, payload

// The bus behind a router as the backend sets it up, with the deliveries recorded.
class EventBusTest : public ::testing::Test {
 protected:
  void SetUp() override { bus.add_operations(router); }

  std::optional<Answer> call(const std::string& label, const std::string& command,
                             const Json& args) {
    std::optional<Answer> answer;
    router.invoke(Caller{label, std::string(page_origin()) + "/index.html", 0},
                  Invoke{command, args, [&](Answer given) { answer = std::move(given); }});
    return answer;
  }

  std::vector<Delivery> delivered;
  EventBus bus{
      [this](const std::string& label, const std::string& event, const std::string& payload) {
        delivered.emplace_back(label, event, payload);
      }};
  Router router{permissions(), std::string(page_origin())};
};

TEST_F(EventBusTest, DeliversToListeningPagesUntilTheyStopOrStartAnew) {
  ASSERT_TRUE(call("main", "event.listen", {{"event", "tags-changed"}})->ok());
  ASSERT_TRUE(call("main", "event.emit",
                   {{"event", "tags-changed"}, {"payload", {{"action", "update"}, {"id", "t"}}}})
                  ->ok());
  ASSERT_TRUE(bus.emit("paste-prompt-content", Json("p1")));  // nobody listens: lost
  EXPECT_EQ(delivered, (std::vector<Delivery>{
                           {"main", "tags-changed", R"({"action":"update","id":"t"})"},
                       }));

  delivered.clear();
  ASSERT_TRUE(call("main", "event.unlisten", {{"event", "tags-changed"}})->ok());
  ASSERT_TRUE(bus.emit("tags-changed", nullptr));
  ASSERT_TRUE(call("main", "event.listen", {{"event", "tags-changed"}})->ok());
  bus.forget("main");
  ASSERT_TRUE(bus.emit("tags-changed", nullptr));
  EXPECT_TRUE(delivered.empty());
}

// A window made for the event it is sent (the palette opened before its page has loaded): the
// page gets the latest payload once it listens, and only that page gets it.
TEST_F(EventBusTest, KeepsWhatIsSentToAPageThatDoesNotListenYet) {
  ASSERT_TRUE(call("main", "event.listen", {{"event", "palette-opened"}})->ok());
  ASSERT_TRUE(bus.emit_to("palette", "palette-opened", nullptr));
  ASSERT_TRUE(bus.emit_to("palette", "palette-opened", Json("p1")));
  bus.forget("palette");  // its page starts loading
  EXPECT_TRUE(delivered.empty());

  ASSERT_TRUE(call("palette", "event.listen", {{"event", "appearance-changed"}})->ok());
  EXPECT_TRUE(delivered.empty());
  ASSERT_TRUE(call("palette", "event.listen", {{"event", "palette-opened"}})->ok());
  ASSERT_TRUE(call("palette", "event.unlisten", {{"event", "palette-opened"}})->ok());
  ASSERT_TRUE(call("palette", "event.listen", {{"event", "palette-opened"}})->ok());
  EXPECT_EQ(delivered, (std::vector<Delivery>{{"palette", "palette-opened", R"("p1")"}}));

  // Listened to: delivered at once, to that page alone.
  delivered.clear();
  ASSERT_TRUE(bus.emit_to("palette", "palette-opened", nullptr));
  EXPECT_EQ(delivered, (std::vector<Delivery>{{"palette", "palette-opened", "null"}}));
  EXPECT_EQ(bus.emit_to("palette", "bad name", nullptr).error(), "invalid event name `bad name`");
}

TEST_F(EventBusTest, RefusesEventNamesOutsideTheAllowedCharacters) {
  EXPECT_EQ(bus.emit("bad name", nullptr).error(), "invalid event name `bad name`");
  const auto refused = call("main", "event.listen", {{"event", "a\"b"}});
  ASSERT_FALSE(refused->ok());
  EXPECT_EQ(refused->error(),
            "invalid args `event` for command `event.listen`: invalid event name `a\"b`");
  EXPECT_FALSE(call("main", "event.emit", {{"event", ""}})->ok());
  EXPECT_TRUE(delivered.empty());
}

}  // namespace
}  // namespace quillory::shell
