/*
 * Checks which folder app_data_dir picks for an application id, with the environment passed in as
 * a lookup function so that the results do not depend on the real variables.
 */
#include <gtest/gtest.h>

#include <map>

#include "shell/paths.h"

namespace quillory::shell {
namespace {

// The lookup holds its own copy of the map, so it outlives the argument. An unset name gives
// nullopt, a name set to nothing gives an empty string.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    const auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

TEST(AppDataDir, FollowsXdgDataHomeElseTheHomeFolder) {
  const std::string id = "app.quillory.Quillory";
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  };
  // An empty or relative XDG_DATA_HOME counts as unset.
  const std::vector<Case> cases{
      {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/app.quillory.Quillory"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/app.quillory.Quillory"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/app.quillory.Quillory"},
      {{{"XDG_DATA_HOME", "relative/dir"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/app.quillory.Quillory"},
  };
  for (const auto& c : cases) {
    auto dir = app_data_dir(id, env_of(c.env));
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(dir.value(), c.expected);
  }
}

TEST(AppDataDir, WithoutHomeUsesTheUserDatabase) {
  auto dir = app_data_dir("x", env_of({}));
  // The parent folder depends on the account running the test, so only the last component and
  // absoluteness are checked.
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(dir.value().filename(), "x");
  EXPECT_TRUE(dir.value().is_absolute());
}

}  // namespace
}  // namespace quillory::shell
