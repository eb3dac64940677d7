# For the generators' scripts: json_array(<out> <json> <path>...) gives the elements of the JSON
# array at path, json_members(...) the names of the object's members there, as a CMake list (no
# element or name in the lists holds a `;`).
function(json_items out mode json)
  string(JSON count LENGTH "${json}" ${ARGN})
  set(items "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      string(JSON item ${mode} "${json}" ${ARGN} ${index})
      list(APPEND items "${item}")
    endforeach()
  endif()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

function(json_array out json)
  json_items(items GET "${json}" ${ARGN})
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

function(json_members out json)
  json_items(items MEMBER "${json}" ${ARGN})
  set(${out} "${items}" PARENT_SCOPE)
endfunction()
