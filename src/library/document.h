#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// A document to import (an export of the library, or a plain list of prompts written by hand),
// read and checked as a whole before anything of it is merged.
namespace quillory::library {

struct TagEntry {
  std::string name;
  std::optional<std::string> id;
  std::optional<std::string> color;
};

struct PromptEntry {
  std::optional<std::string> id;
  std::string title;
  std::string content;
  std::optional<bool> favorite;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  std::optional<std::string> last_used_at;
  std::vector<std::string> tags;
};

struct Document {
  std::vector<TagEntry> tags;
  std::vector<PromptEntry> prompts;
};

// The whole text checked: a failure names the problem and where it is (a JSON path such as
// "prompts[2].title", or a line and column).
Result<Document> read_document(std::string_view text);

// A time of either form the library holds (the page's ISO form or the store's own) as one ISO
// text, so that times of either form compare by when they were.
std::string comparable_time(const std::string& time);

// Colours compare and are stored with upper-case digits.
std::string upper_case(std::string colour);

}  // namespace quillory::library
