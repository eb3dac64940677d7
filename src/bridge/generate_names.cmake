# Writes the C++ header of the names in names.json (cmake -DINPUT=... -DOUTPUT=... -P this
# file).
# A name is a page call (a command or a service operation, with the labels of the windows whose
# page calls it) or an event.
file(READ ${INPUT} names)

set(pages "")
set(calls "")
string(JSON call_count LENGTH "${names}" calls)
math(EXPR last_call "${call_count} - 1")
foreach(index RANGE ${last_call})
  string(JSON name MEMBER "${names}" calls ${index})
  if(NOT name MATCHES "^[a-z][a-z_.]*$")
    message(FATAL_ERROR "names.json: `${name}` is not a call name (lower-case letters, `_` and `.`)")
  endif()
  string(JSON page_count LENGTH "${names}" calls ${name})
  set(mask 0)
  if(page_count GREATER 0)
    math(EXPR last_page "${page_count} - 1")
    foreach(page_index RANGE ${last_page})
      string(JSON page GET "${names}" calls ${name} ${page_index})
      if(NOT page MATCHES "^[a-z]+$")
        message(FATAL_ERROR "names.json: `${page}` of `${name}` is not a window label")
      endif()
      list(FIND pages ${page} bit)
      if(bit EQUAL -1)
        list(LENGTH pages bit)
        list(APPEND pages ${page})
      endif()
      math(EXPR mask "${mask} | (1 << ${bit})")
    endforeach()
  endif()
  string(APPEND calls "    {\"${name}\", ${mask}u},\n")
endforeach()

set(events "")
string(JSON event_count LENGTH "${names}" events)
math(EXPR last_event "${event_count} - 1")
foreach(index RANGE ${last_event})
  string(JSON event GET "${names}" events ${index})
  if(NOT event MATCHES "^[A-Za-z0-9/:_-]+$")
    message(FATAL_ERROR "names.json: `${event}` is not an event name (letters, digits and `-/:_`)")
  endif()
  string(APPEND events "    \"${event}\",\n")
endforeach()

list(LENGTH pages page_count)
list(TRANSFORM pages REPLACE "(.+)" "\"\\1\"")
list(JOIN pages ", " page_list)

file(CONFIGURE OUTPUT ${OUTPUT} CONTENT [[
// Generated from src/bridge/names.json by src/bridge/generate_names.cmake: edit the list.
#pragma once

#include <array>
#include <string_view>

namespace quillory::bridge::listed {

// The labels of the windows whose pages call the host.
inline constexpr std::array<std::string_view, @page_count@> kPages{@page_list@};

struct Call {
  std::string_view name;
  unsigned pages;  // bit i set: the page of window kPages[i] calls it
};

inline constexpr std::array<Call, @call_count@> kCalls{{
@calls@}};

inline constexpr std::array<std::string_view, @event_count@> kEvents{{
@events@}};

}  // namespace quillory::bridge::listed
]] @ONLY)
