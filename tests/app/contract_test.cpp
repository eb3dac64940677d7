/*
 * Checks the host against JSON files that the page's tests read too, so a change on one side alone
 * makes a test fail. One file lists shortcuts with the verdict on each; the other lists the fields
 * of the answers and the paste keys on offer. Answers are produced by the real functions over the
 * in-memory shell and compared field by field with their list.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/library_actions.h"
#include "app/palette.h"
#include "app/paste.h"
#include "app/run_command.h"
#include "support/memory_shell.h"
#include "support/temp_dir.h"

// The host's half of what it shares with the page, read from the same files in src/bridge as the
// page's tests (page/palette/accelerator.test.ts, page/bridgeContract.test.ts).
namespace quillory {
namespace {

// The path starts at the source folder set by the build, so the working directory does not matter.
// A missing file makes the parse throw, which fails the test.
Json shared(const std::string& name) {
  std::ifstream in(std::string(QUILLORY_SOURCE_DIR) + "/src/bridge/" + name);
  return Json::parse(in);
}

TEST(Contract, TheShortcutRuleRefusesExactlyAsThePageDoes) {
  const Json cases = shared("shortcut_cases.json");
  // An empty string means that the shortcut can be used.
  for (const auto& accepted : cases.at("accepted")) {
    EXPECT_EQ(unusable_shortcut(accepted.get<std::string>()), "") << accepted;
  }
  // The reason is compared word for word, as both sides show the same text.
  for (const auto& [accelerator, why] : cases.at("refused").items()) {
    EXPECT_EQ(unusable_shortcut(accelerator), why.get<std::string>()) << accelerator;
  }
}

// Every field of the list, in its order and of its type, and no other.
void expect_shape(const Json& answer, const std::string& name) {
  const Json fields = shared("contract.json").at("answers").at(name);
  ASSERT_TRUE(answer.is_object()) << name;
  // Has to stop the function on a difference: the loop below moves through the answer once per
  // listed field and would otherwise run past its end.
  ASSERT_EQ(answer.size(), fields.size()) << answer.dump();
  auto produced = answer.begin();
  for (const auto& field : fields) {
    const auto entry = field.get<std::string>();
    const auto colon = entry.find(':');
    // An entry reads like "id: number"; skipping the colon and the space after it leaves the type.
    const std::string type = entry.substr(colon + 2);
    EXPECT_EQ(produced.key(), entry.substr(0, colon)) << name;
    // Any type other than number or string is taken as a string that may be null.
    const bool typed = type == "number"   ? produced->is_number_integer()
                       : type == "string" ? produced->is_string()
                                          : produced->is_string() || produced->is_null();
    EXPECT_TRUE(typed) << name << ": " << entry << " is " << produced->dump();
    ++produced;
  }
}

TEST(Contract, TheAnswersThePageReadsHaveTheListedFields) {
  testing::TempDir dir;
  testing::MemoryApp app;
  app.data_dir = dir.path();
  // Both states are needed, since fields that are null in one hold text in the other.
  for (const bool ready : {true, false}) {
    app.keys.ready = ready ? shell::PasteReadiness{shell::PasteMechanismKind::X11Keys, {}}
                           : shell::PasteReadiness{std::nullopt, {}};
    app.needs_focus = ready;
    expect_shape(paste_mechanism(app), "PasteMechanism");
  }

  Palette palette;
  palette.bind_shortcut(app);
  expect_shape(palette.shortcut(app), "PaletteShortcut");
  // With the default combination taken, the problem field holds text where it was null before.
  app.taken = {std::string(kDefaultPaletteShortcut)};
  palette.bind_shortcut(app);
  expect_shape(palette.shortcut(app), "PaletteShortcut");

  const Json question = restore_question_answer(3, "/backups/library.json",
                                                RestoreQuestion{"2026-01-02 03:04", 5, 2, 9});
  ASSERT_TRUE(question.contains("question"));
  expect_shape(question.at("question"), "RestoreQuestion");
}

TEST(Contract, EveryPasteKeyThePageOffersIsTakenAsItsOwnKeys) {
  testing::MemoryApp app;
  Palette palette;
  const Json keys = shared("contract.json").at("pasteKeys");
  std::set<shell::PasteKey> sent;
  for (const auto& key : keys) {
    std::optional<shell::Answer> answer;
    shell::Invoke call{
        "simulate_paste", {{"key", key}}, [&](shell::Answer a) { answer = std::move(a); }};
    ASSERT_TRUE(testing::run_command(app, palette, call));
    ASSERT_TRUE(answer && answer->ok()) << key;
    sent.insert(app.keys.pasted.key);
  }
  // A set drops duplicates, so equal sizes mean that no two offered keys are sent as the same
  // combination.
  EXPECT_EQ(sent.size(), keys.size());
}

}  // namespace
}  // namespace quillory
