# Writes the C++ header of tag_colors.json (cmake -DINPUT=... -DOUTPUT=... -P this file): the
# editor's palette, from which new tags take their colours.
file(READ ${INPUT} colors)
string(JSON count LENGTH "${colors}" editor)
math(EXPR last "${count} - 1")
set(entries "")
foreach(index RANGE ${last})
  string(JSON color GET "${colors}" editor ${index})
  if(NOT color MATCHES "^#[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]$")
    message(FATAL_ERROR "tag_colors.json: `${color}` is not a colour (#RRGGBB, upper case)")
  endif()
  string(APPEND entries "    \"${color}\",\n")
endforeach()
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT [[
// Generated from src/bridge/tag_colors.json by src/bridge/generate_tag_colors.cmake: edit the list.
#pragma once

#include <array>
#include <string_view>

namespace quillory::bridge {

// The editor's palette, in order: a new tag takes the first of the colours that the fewest tags
// have.
inline constexpr std::array<std::string_view, @count@> kEditorPalette = {
@entries@};

}  // namespace quillory::bridge
]] @ONLY)
