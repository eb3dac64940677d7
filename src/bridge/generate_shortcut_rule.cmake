# Writes the C++ header of shortcut_rule.json (cmake -DINPUT=... -DOUTPUT=... -P this file): which
# modifiers and keys the palette's combination may use, and the texts that refuse it.
include(${CMAKE_CURRENT_LIST_DIR}/json_lists.cmake)
file(READ ${INPUT} rule)

function(name_list member out)
  json_array(listed "${rule}" ${member})
  list(LENGTH listed count)
  set(names "")
  foreach(name IN LISTS listed)
    if(NOT name MATCHES "^[A-Za-z0-9]+$")
      message(FATAL_ERROR "shortcut_rule.json: `${name}` is not a modifier name")
    endif()
    list(APPEND names "\"${name}\"")
  endforeach()
  list(JOIN names ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
  set(${out}_count ${count} PARENT_SCOPE)
endfunction()

function(refusal name out)
  string(JSON text GET "${rule}" refusals ${name})
  if(text MATCHES "[\"\\\\]")
    message(FATAL_ERROR "shortcut_rule.json: the refusal `${name}` has a quote or a backslash")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

name_list(control control)
name_list(otherModifiers others)
string(JSON max_digits GET "${rule}" functionKeyMaxDigits)
string(JSON editing GET "${rule}" editingLetters)
if(NOT editing MATCHES "^[a-z]+$")
  message(FATAL_ERROR "shortcut_rule.json: editingLetters is not lower-case letters")
endif()
refusal(notAShortcut not_a_shortcut)
refusal(needsModifier needs_modifier)
refusal(editingKey editing_key)
if(NOT editing_key MATCHES "{key}")
  message(FATAL_ERROR "shortcut_rule.json: the refusal editingKey does not name the {key}")
endif()

file(CONFIGURE OUTPUT ${OUTPUT} CONTENT [[
// Generated from src/bridge/shortcut_rule.json by src/bridge/generate_shortcut_rule.cmake: edit
// the rule.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quillory::bridge::shortcut_rule {

// The names of Ctrl, and of the modifiers that take a key from no program as Alt and Super do;
// compared without regard to case.
inline constexpr std::array<std::string_view, @control_count@> kControl{@control@};
inline constexpr std::array<std::string_view, @others_count@> kOtherModifiers{@others@};
// F and up to this many digits is a function key, usable alone.
inline constexpr std::size_t kFunctionKeyMaxDigits = @max_digits@;
// With Ctrl alone, these letters (either case) are every program's editing keys.
inline constexpr std::string_view kEditingLetters = "@editing@";

inline constexpr std::string_view kNotAShortcut = "@not_a_shortcut@";
inline constexpr std::string_view kNeedsModifier = "@needs_modifier@";
// {key} stands for the letter, upper case.
inline constexpr std::string_view kEditingKey = "@editing_key@";

}  // namespace quillory::bridge::shortcut_rule
]] @ONLY)
