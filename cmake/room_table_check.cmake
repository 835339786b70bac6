# SPDX-License-Identifier: GPL-3.0-or-later
# The rooms' include rule is written once, in the CMakeLists.txt of each room
# (gyrotone_room_includes, room_includes.cmake); the architecture doc shows it as a table. This
# check fails naming each room where the two differ: a room only one of them has, or another
# list of the folders it may include (the order is free).
#
#   cmake -DROOT=source-tree -DDOC=docs/architecture.md -P room_table_check.cmake
#
# The doc's table starts at the line "| room | may include |" and ends at the first line that
# is no table row. A row names the room's folder in backticks in its first cell and each folder
# it may include in backticks in its second; what stands outside backticks is for the reader.

cmake_minimum_required(VERSION 3.25)
file(RELATIVE_PATH doc_name "${ROOT}" "${DOC}")

# [SECTION] The rule as the CMakeLists.txt files give it

file(GLOB_RECURSE lists_files RELATIVE "${ROOT}" "${ROOT}/CMakeLists.txt" "${ROOT}/*/CMakeLists.txt")
# Build trees of the source tree (build*/, as .gitignore has them) hold no room of their own.
list(FILTER lists_files EXCLUDE REGEX "^build[^/]*/")
set(cmake_rooms "")
foreach(lists_file IN LISTS lists_files)
  file(READ "${ROOT}/${lists_file}" text)
  # Comments go first: a line that only mentions the call declares nothing.
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "gyrotone_room_includes[ \t\n]*\\([^)]*\\)" calls "${text}")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE "^gyrotone_room_includes[ \t\n]*\\(([^)]*)\\)$" "\\1" arguments "${call}")
    string(REGEX REPLACE "[ \t\n]+" ";" arguments "${arguments}")
    list(FILTER arguments EXCLUDE REGEX "^$")
    cmake_parse_arguments(ROOM "" "TARGET;FOLDER" "MAY" ${arguments})
    if(NOT ROOM_FOLDER)
      message(FATAL_ERROR "gyrotone: ${lists_file}: a gyrotone_room_includes call names no FOLDER")
    endif()
    if(ROOM_FOLDER IN_LIST cmake_rooms)
      message(FATAL_ERROR "gyrotone: room ${ROOM_FOLDER} is declared twice (again in ${lists_file})")
    endif()
    list(APPEND cmake_rooms "${ROOM_FOLDER}")
    list(SORT ROOM_MAY)
    set("cmake_may_${ROOM_FOLDER}" "${ROOM_MAY}")
    set("cmake_file_${ROOM_FOLDER}" "${lists_file}")
  endforeach()
endforeach()
if(NOT cmake_rooms)
  message(FATAL_ERROR "gyrotone: no gyrotone_room_includes call found under ${ROOT}")
endif()

# [SECTION] The rule as the doc's table shows it

file(STRINGS "${DOC}" doc_lines)
set(doc_rooms "")
set(in_table FALSE)
set(table_found FALSE)
foreach(line IN LISTS doc_lines)
  if(line MATCHES "^\\|[ \t]*room[ \t]*\\|[ \t]*may include[ \t]*\\|[ \t]*$")
    set(in_table TRUE)
    set(table_found TRUE)
    continue()
  endif()
  if(NOT in_table)
    continue()
  endif()
  if(NOT line MATCHES "^\\|")
    set(in_table FALSE)
    continue()
  endif()
  # The row under the header: | --- | --- |
  if(line MATCHES "^[ \t|:-]+$")
    continue()
  endif()
  if(NOT line MATCHES "^\\|([^|]*)\\|([^|]*)\\|[ \t]*$")
    message(FATAL_ERROR "gyrotone: ${doc_name}: a row of the room table has two cells: ${line}")
  endif()
  set(room_cell "${CMAKE_MATCH_1}")
  set(may_cell "${CMAKE_MATCH_2}")
  string(REGEX MATCHALL "`[^`]+`" room "${room_cell}")
  list(LENGTH room count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "gyrotone: ${doc_name}: a row of the room table names one room in backticks: ${line}")
  endif()
  string(REGEX REPLACE "^`(.*[^/])/?`$" "\\1" room "${room}")
  if(room IN_LIST doc_rooms)
    message(FATAL_ERROR "gyrotone: ${doc_name}: room ${room} has two rows in the room table")
  endif()
  string(REGEX MATCHALL "`[^`]+`" may "${may_cell}")
  list(TRANSFORM may REPLACE "^`(.*[^/])/?`$" "\\1")
  list(SORT may)
  list(APPEND doc_rooms "${room}")
  set("doc_may_${room}" "${may}")
endforeach()
if(NOT table_found)
  message(FATAL_ERROR "gyrotone: ${doc_name} has no room table (a line \"| room | may include |\")")
endif()

# [SECTION] The two against each other

set(faults "")
foreach(room IN LISTS cmake_rooms)
  if(NOT room IN_LIST doc_rooms)
    string(APPEND faults "  room ${room} (${cmake_file_${room}}) has no row in the doc's table\n")
  elseif(NOT "${cmake_may_${room}}" STREQUAL "${doc_may_${room}}")
    string(REPLACE ";" " " in_cmake "${cmake_may_${room}}")
    string(REPLACE ";" " " in_doc "${doc_may_${room}}")
    string(APPEND faults "  room ${room}: ${cmake_file_${room}} says it may include "
           "\"${in_cmake}\", the doc's table \"${in_doc}\"\n")
  endif()
endforeach()
foreach(room IN LISTS doc_rooms)
  if(NOT room IN_LIST cmake_rooms)
    string(APPEND faults "  room ${room} has a row in the doc's table, and no CMakeLists.txt "
           "declares it (gyrotone_room_includes)\n")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "gyrotone: the room table of ${doc_name} and the rooms' CMakeLists.txt "
          "differ:\n${faults}")
endif()
list(LENGTH cmake_rooms count)
message(STATUS "rooms: the ${count} rooms of the CMakeLists.txt files and ${doc_name}'s table agree")
