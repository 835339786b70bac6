# SPDX-License-Identifier: GPL-3.0-or-later
# The rooms' include rule: each library of the product names the folders it may include, and a
# source that includes another fails the build, with the line and the folders allowed.
#
# gyrotone_room_includes(TARGET target FOLDER folder MAY folder...) checks every .h and .cpp of
# folder (relative to the source tree) before target compiles. A folder may always include
# itself; includes that name no folder (system headers) are not looked at.
function(gyrotone_room_includes)
  cmake_parse_arguments(ROOM "" "TARGET;FOLDER" "MAY" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${ROOM_FOLDER}/*.h"
       "${PROJECT_SOURCE_DIR}/${ROOM_FOLDER}/*.cpp")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${ROOM_TARGET}_includes.stamp")
  list(JOIN ROOM_MAY "," may)
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} "-DFOLDER=${ROOM_FOLDER}" "-DMAY=${may}" "-DSTAMP=${stamp}"
            "-DROOT=${PROJECT_SOURCE_DIR}" -P "${PROJECT_SOURCE_DIR}/cmake/room_includes_check.cmake"
    DEPENDS ${sources} "${PROJECT_SOURCE_DIR}/cmake/room_includes_check.cmake"
    COMMENT "Checking the includes of ${ROOM_FOLDER}/"
    VERBATIM)
  target_sources(${ROOM_TARGET} PRIVATE "${stamp}")
  set_source_files_properties("${stamp}" PROPERTIES HEADER_FILE_ONLY ON)
endfunction()
