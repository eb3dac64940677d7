#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/result.h"

namespace quillory::shell {

// Reads one environment variable; absent gives nullopt.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

std::optional<std::string> process_env(const char* name);

// The user's home folder: HOME, else the user database's entry.
Result<std::filesystem::path> home_dir(const EnvLookup& env = process_env);

// The per-user data directory named after the application identifier:
// $XDG_DATA_HOME/<identifier>, or ~/.local/share/<identifier> when XDG_DATA_HOME is unset or empty.
// XDG_DATA_HOME must be absolute to count; the home folder comes from HOME, else the user database.
Result<std::filesystem::path> app_data_dir(const std::string& identifier,
                                           const EnvLookup& env = process_env);

}  // namespace quillory::shell
