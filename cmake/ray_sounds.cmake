# The rays' sound table, state/ray_sounds.def, as CMake reads it: one GYROTONE_RAY(...) line per
# ray, its arguments split at the commas (no value holds a comma) and stripped of their quotes.

set(GYROTONE_RAY_TABLE "${PROJECT_SOURCE_DIR}/state/ray_sounds.def")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${GYROTONE_RAY_TABLE}")

# Column `column` (counted from 0, in the order the table's header gives) of every ray, in ray
# order, into the list `out`.
function(gyrotone_ray_column column out)
  file(STRINGS "${GYROTONE_RAY_TABLE}" rows REGEX "^GYROTONE_RAY\\(")
  set(values "")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^GYROTONE_RAY\\((.*)\\)$")
      message(FATAL_ERROR "${GYROTONE_RAY_TABLE}: a ray's line is GYROTONE_RAY(...): ${row}")
    endif()
    string(REPLACE "," ";" fields "${CMAKE_MATCH_1}")
    list(LENGTH fields count)
    if(NOT column LESS count)
      message(FATAL_ERROR "${GYROTONE_RAY_TABLE}: no column ${column} in ${row}")
    endif()
    list(GET fields ${column} value)
    string(STRIP "${value}" value)
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" value "${value}")
    list(APPEND values "${value}")
  endforeach()
  list(LENGTH values rays)
  if(NOT rays EQUAL 6)
    message(FATAL_ERROR "${GYROTONE_RAY_TABLE} holds ${rays} rays, not 6")
  endif()
  set(${out} "${values}" PARENT_SCOPE)
endfunction()

# The six sound file names, ray by ray.
function(gyrotone_ray_files out)
  gyrotone_ray_column(0 files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()
