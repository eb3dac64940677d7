# Writes the C++ header of contract.json (cmake -DINPUT=... -DOUTPUT=... -P this file): the names
# of the paste keys, and each answer the page reads as a struct whose members are its fields, in
# snake case (a field renamed in the list no longer compiles where the host fills it), with its
# JSON. A field is "name: type", the type as the page writes it: string, string | null or number
# (an integer here).
include(${CMAKE_CURRENT_LIST_DIR}/json_lists.cmake)
file(READ ${INPUT} contract)

set(keys "")
json_array(paste_keys "${contract}" pasteKeys)
list(LENGTH paste_keys key_count)
foreach(key IN LISTS paste_keys)
  if(NOT key MATCHES "^[a-z+]+$")
    message(FATAL_ERROR "contract.json: `${key}` is not a paste key's name")
  endif()
  string(APPEND keys "    \"${key}\",\n")
endforeach()

set(answers "")
json_members(answer_names "${contract}" answers)
foreach(answer IN LISTS answer_names)
  if(NOT answer MATCHES "^[A-Z][A-Za-z]*$")
    message(FATAL_ERROR "contract.json: `${answer}` is not an answer's name")
  endif()
  set(members "")
  set(entries "")
  json_array(fields "${contract}" answers ${answer})
  foreach(entry IN LISTS fields)
    if(NOT entry MATCHES "^([a-z][A-Za-z]*): (string|string \\| null|number)$")
      message(FATAL_ERROR "contract.json: `${entry}` of `${answer}` is not `field: type` with the "
        "type string, string | null or number")
    endif()
    set(field ${CMAKE_MATCH_1})
    set(type ${CMAKE_MATCH_2})
    string(REGEX REPLACE "([A-Z])" "_\\1" member "${field}")
    string(TOLOWER "${member}" member)
    if(type STREQUAL "string")
      string(APPEND members "  std::string ${member};\n")
      set(value "answer.${member}")
    elseif(type STREQUAL "string | null")
      string(APPEND members "  std::optional<std::string> ${member};\n")
      set(value "answer.${member} ? Json(*answer.${member}) : Json(nullptr)")
    elseif(type STREQUAL "number")
      string(APPEND members "  std::int64_t ${member} = 0;\n")
      set(value "answer.${member}")
    endif()
    string(APPEND entries "      {\"${field}\", ${value}},\n")
  endforeach()
  string(APPEND answers "struct ${answer}Answer {\n${members}};\n"
    "inline Json answer_json(const ${answer}Answer& answer) {\n"
    "  return Json{\n${entries}  };\n}\n\n")
endforeach()

file(CONFIGURE OUTPUT ${OUTPUT} CONTENT [[
// Generated from src/bridge/contract.json by src/bridge/generate_contract.cmake: edit the list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace quillory::bridge {

// The paste keys a page may ask simulate_paste for, as it names them; the first is the default.
inline constexpr std::array<std::string_view, @key_count@> kPasteKeys{{
@keys@}};

// The answers the page reads, field by field.
@answers@}  // namespace quillory::bridge
]] @ONLY)
