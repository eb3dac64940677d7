#include "library/document.h"

#include <algorithm>
#include <unordered_set>

#include "base/file_reading.h"
#include "base/json.h"
#include "base/text.h"
#include "library/exchange.h"
#include "shell/call_message.h"

namespace quillory::library {

namespace {

// The date and time that a text of one of the patterns below names is one on the calendar and
// the clock: both patterns start "dddd-dd-dd?dd:dd:dd".
bool is_real_time(std::string_view text) {
  const auto number = [text](std::size_t at, std::size_t digits) {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const int year = number(0, 4);
  const int month = number(5, 2);
  const int day = number(8, 2);
  if (month < 1 || month > 12 || day < 1) {
    return false;
  }
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= days && number(11, 2) < 24 && number(14, 2) < 60 && number(17, 2) < 60;
}

constexpr std::string_view kIsoPattern = "dddd-dd-ddTdd:dd:dd.dddZ";
constexpr std::string_view kSqlTimePattern = "dddd-dd-dd dd:dd:dd";

std::string at(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}

std::string at(const std::string& where, std::size_t index) {
  return where + "[" + std::to_string(index) + "]";
}

Result<std::optional<std::string>> optional_text(const Json& object, const std::string& where,
                                                 std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) {
    return std::optional<std::string>();
  }
  if (!found->is_string()) {
    return fail(at(where, key) + " 应为字符串");
  }
  return std::optional(found->get<std::string>());
}

Result<std::string> required_text(const Json& object, const std::string& where,
                                  std::string_view key) {
  auto text = optional_text(object, where, key);
  if (!text) {
    return fail(text.error());
  }
  if (!text.value()) {
    return fail(where + " 缺少 " + std::string(key));
  }
  if (text.value()->empty()) {
    return fail(at(where, key) + " 为空");
  }
  return *text.value();
}

// An optional time in either form the library holds: the page's ISO form or the store's own.
Result<std::optional<std::string>> optional_time(const Json& object, const std::string& where,
                                                 std::string_view key) {
  auto text = optional_text(object, where, key);
  if (text && text.value() && !matches_digits(*text.value(), kIsoPattern) &&
      !matches_digits(*text.value(), kSqlTimePattern)) {
    return fail(at(where, key) +
                " 应为 2026-01-02T03:04:05.678Z 或 2026-01-02 03:04:05 形式的时间");
  }
  if (text && text.value() && !is_real_time(*text.value())) {
    return fail(at(where, key) + " 不是真实的时间：" + *text.value());
  }
  return text;
}

Result<std::optional<std::string>> optional_id(const Json& object, const std::string& where) {
  auto id = optional_text(object, where, "id");
  if (id && id.value() && (id.value()->empty() || id.value()->size() > 128)) {
    return fail(at(where, "id") + " 应为 1 到 128 个字符");
  }
  return id;
}

Result<PromptEntry> read_prompt(const Json& value, const std::string& where) {
  if (!value.is_object()) {
    return fail(where + " 应为对象");
  }
  PromptEntry entry;
  auto id = optional_id(value, where);
  if (!id) {
    return fail(id.error());
  }
  entry.id = id.value();
  for (const auto& [key, field] :
       {std::pair{"title", &entry.title}, std::pair{"content", &entry.content}}) {
    auto text = required_text(value, where, key);
    if (!text) {
      return fail(text.error());
    }
    *field = std::move(text).value();
  }
  if (const auto found = value.find("favorite"); found != value.end() && !found->is_null()) {
    if (!found->is_boolean()) {
      return fail(at(where, "favorite") + " 应为 true 或 false");
    }
    entry.favorite = found->get<bool>();
  }
  for (const auto& [key, field] :
       {std::pair{"created_at", &entry.created_at}, std::pair{"updated_at", &entry.updated_at},
        std::pair{"last_used_at", &entry.last_used_at}}) {
    auto time = optional_time(value, where, key);
    if (!time) {
      return fail(time.error());
    }
    *field = std::move(time).value();
  }
  if (const auto found = value.find("tags"); found != value.end() && !found->is_null()) {
    const std::string tags_at = at(where, "tags");
    if (!found->is_array()) {
      return fail(tags_at + " 应为列表");
    }
    // A prompt carries a tag once.
    std::unordered_set<std::string_view> seen;
    for (std::size_t i = 0; i < found->size(); ++i) {
      const Json& name = (*found)[i];
      if (!name.is_string() || name.get_ref<const std::string&>().empty()) {
        return fail(at(tags_at, i) + " 应为非空的标签名");
      }
      if (seen.insert(name.get_ref<const std::string&>()).second) {
        entry.tags.push_back(name.get<std::string>());
      }
    }
  }
  return entry;
}

bool is_color(std::string_view text) {
  return text.size() == 7 && text[0] == '#' &&
         std::all_of(text.begin() + 1, text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

Result<TagEntry> read_tag(const Json& value, const std::string& where) {
  if (!value.is_object()) {
    return fail(where + " 应为对象");
  }
  TagEntry entry;
  auto name = required_text(value, where, "name");
  if (!name) {
    return fail(name.error());
  }
  entry.name = std::move(name).value();
  auto id = optional_id(value, where);
  if (!id) {
    return fail(id.error());
  }
  entry.id = id.value();
  auto color = optional_text(value, where, "color");
  if (!color) {
    return fail(color.error());
  }
  if (color.value()) {
    if (!is_color(*color.value())) {
      return fail(at(where, "color") + " 应为 #RRGGBB 形式的颜色");
    }
    entry.color = upper_case(*color.value());
  }
  return entry;
}

Result<std::vector<PromptEntry>> read_prompts(const Json& list, const std::string& where) {
  std::vector<PromptEntry> prompts;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto prompt = read_prompt(list[i], at(where, i));
    if (!prompt) {
      return fail(prompt.error());
    }
    prompts.push_back(std::move(prompt).value());
  }
  return prompts;
}

Result<Json> parse(std::string_view text) {
  auto read = read_json(text, shell::kMaxNesting);
  if (const auto* problem = std::get_if<JsonProblem>(&read)) {
    return fail(json_problem_text(*problem, text, shell::kMaxNesting));
  }
  return std::move(std::get<Json>(read));
}

}  // namespace

std::string comparable_time(const std::string& time) {
  return matches_digits(time, kSqlTimePattern)
             ? time.substr(0, 10) + "T" + time.substr(11) + ".000Z"
             : time;
}

std::string upper_case(std::string colour) {
  std::transform(colour.begin(), colour.end(), colour.begin(),
                 [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c; });
  return colour;
}

Result<Document> read_document(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed) {
    return fail(parsed.error());
  }
  const Json& root = parsed.value();
  Document document;
  if (root.is_array()) {
    auto prompts = read_prompts(root, "");
    if (!prompts) {
      return fail(prompts.error());
    }
    document.prompts = std::move(prompts).value();
    return document;
  }
  if (!root.is_object()) {
    return fail("顶层应为对象（导出的文档）或提示词列表");
  }
  const auto format = root.find("format");
  if (format == root.end() || !format->is_string() || format->get<std::string>() != kFormatName) {
    return fail("format 应为 \"" + std::string(kFormatName) + "\"，这不是 Quillory 导出的文档");
  }
  const auto version = root.find("version");
  if (version == root.end() || !version->is_number_integer()) {
    return fail("version 应为整数");
  }
  if (*version != kFormatVersion) {
    return fail("不支持的格式版本 " + version->dump() + "（本程序读取版本 " +
                std::to_string(kFormatVersion) + "）");
  }
  for (const auto* key : {"tags", "prompts"}) {
    const auto found = root.find(key);
    if (found != root.end() && !found->is_array()) {
      return fail(std::string(key) + " 应为列表");
    }
  }
  if (const auto tags = root.find("tags"); tags != root.end()) {
    for (std::size_t i = 0; i < tags->size(); ++i) {
      auto tag = read_tag((*tags)[i], at("tags", i));
      if (!tag) {
        return fail(tag.error());
      }
      document.tags.push_back(std::move(tag).value());
    }
  }
  if (const auto prompts = root.find("prompts"); prompts != root.end()) {
    auto read = read_prompts(*prompts, "prompts");
    if (!read) {
      return fail(read.error());
    }
    document.prompts = std::move(read).value();
  }
  return document;
}

}  // namespace quillory::library
