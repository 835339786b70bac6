# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules: the binary, the built SoundFont set, the example patterns, the man page, a
# desktop entry that opens pattern files, its AppStream metainfo, the pattern files' MIME type as
# a shared-mime-info package and an icon, laid out by GNUInstallDirs under the prefix given to
# `cmake --install` (DESTDIR respected). The entry, the icon and the metainfo share one
# reverse-DNS name, GYROTONE_APP_ID (CMakeLists.txt).
install(TARGETS gyrotone RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES ${GYROTONE_SOUND_PATHS} DESTINATION "${GYROTONE_INSTALL_SOUNDS_DIR}")
install(FILES ${GYROTONE_PATTERN_FILES} DESTINATION "${GYROTONE_INSTALL_PATTERNS_DIR}")
# The man page names the sounds' and patterns' folders. The build wrote them under the configured
# prefix; `cmake --install --prefix` may give another, known only when it runs, so the page is
# written again then with the folders the installed program uses.
install(CODE "
  set(GYROTONE_MAN_PAGE \"${GYROTONE_MAN_PAGE}\")
  set(GYROTONE_MAN_WORK_DIR \"${CMAKE_BINARY_DIR}/man-install\")
  set(GYROTONE_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
  set(GYROTONE_CONFIGURED_SOUNDS_DIR \"${GYROTONE_FULL_SOUNDS_DIR}\")
  set(GYROTONE_CONFIGURED_PATTERNS_DIR \"${GYROTONE_FULL_PATTERNS_DIR}\")
  set(GYROTONE_SOUNDS_SUBDIR \"${GYROTONE_INSTALL_SOUNDS_DIR}\")
  set(GYROTONE_PATTERNS_SUBDIR \"${GYROTONE_INSTALL_PATTERNS_DIR}\")
")
install(CODE [==[
  foreach(kind SOUNDS PATTERNS MANDIR)
    set(dir "${GYROTONE_${kind}_SUBDIR}")
    if(kind STREQUAL "MANDIR")
      set(dir "${GYROTONE_MANDIR}")
    endif()
    if(IS_ABSOLUTE "${dir}")
      set(installed_${kind} "${dir}")
    else()
      set(installed_${kind} "${CMAKE_INSTALL_PREFIX}/${dir}")
    endif()
  endforeach()
  file(READ "${GYROTONE_MAN_PAGE}" page)
  string(REPLACE "${GYROTONE_CONFIGURED_SOUNDS_DIR}/" "${installed_SOUNDS}/" page "${page}")
  string(REPLACE "${GYROTONE_CONFIGURED_PATTERNS_DIR}/" "${installed_PATTERNS}/" page "${page}")
  string(MD5 destination_key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(work "${GYROTONE_MAN_WORK_DIR}/${destination_key}")
  file(WRITE "${work}/gyrotone.1" "${page}")
  file(INSTALL DESTINATION "${installed_MANDIR}/man1" TYPE FILE FILES "${work}/gyrotone.1")
  file(REMOVE_RECURSE "${work}")
]==])
install(FILES "${PROJECT_SOURCE_DIR}/data/gyrotone.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
        RENAME "${GYROTONE_APP_ID}.svg")
install(FILES "${PROJECT_SOURCE_DIR}/data/gyrotone-mime.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/mime/packages" RENAME gyrotone.xml)
configure_file("${PROJECT_SOURCE_DIR}/data/gyrotone.metainfo.xml.in"
               "${CMAKE_BINARY_DIR}/${GYROTONE_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/${GYROTONE_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The desktop entry names the installed binary by absolute path, and the prefix is only known
# when `cmake --install --prefix` runs, so the entry is written then. The program finds its
# installed sounds itself: the entry sets nothing.
install(CODE "
  set(GYROTONE_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/data/gyrotone.desktop.in\")
  set(GYROTONE_DESKTOP_WORK_DIR \"${CMAKE_BINARY_DIR}/desktop-entry\")
  set(GYROTONE_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(GYROTONE_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(GYROTONE_APP_ID \"${GYROTONE_APP_ID}\")
  set(GYROTONE_WM_CLASS \"${GYROTONE_WM_CLASS}\")
")
install(CODE [==[
  # A directory of the install as the running program will see it (without DESTDIR).
  function(gyrotone_installed_path out dir)
    if(IS_ABSOLUTE "${dir}")
      set(${out} "${dir}" PARENT_SCOPE)
    else()
      set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
    endif()
  endfunction()

  # One argument of an Exec line: quoted when it holds a character the launcher would split or
  # interpret, then escaped once more as a desktop entry string value.
  function(gyrotone_exec_argument out arg)
    if(arg MATCHES "[\n\r]")
      message(FATAL_ERROR "A desktop entry cannot name a path with a line break: ${arg}")
    endif()
    set(reserved " \t\"'\\><~|&;$*?#()`")
    string(LENGTH "${reserved}" count)
    math(EXPR last "${count} - 1")
    set(quote FALSE)
    foreach(i RANGE ${last})
      string(SUBSTRING "${reserved}" ${i} 1 c)
      string(FIND "${arg}" "${c}" at)
      if(NOT at EQUAL -1)
        set(quote TRUE)
      endif()
    endforeach()
    if(quote)
      foreach(c "\\" "\"" "`" "$")
        string(REPLACE "${c}" "\\${c}" arg "${arg}")
      endforeach()
      set(arg "\"${arg}\"")
    endif()
    string(REPLACE "\\" "\\\\" arg "${arg}")
    string(REPLACE "%" "%%" arg "${arg}")
    set(${out} "${arg}" PARENT_SCOPE)
  endfunction()

  gyrotone_installed_path(bindir "${GYROTONE_BINDIR}")
  gyrotone_installed_path(datadir "${GYROTONE_DATADIR}")
  gyrotone_exec_argument(binary "${bindir}/gyrotone")
  # %f: a pattern file opened from a file manager is the program's PATTERN.
  set(GYROTONE_EXEC "${binary} %f")

  # A work folder per destination, so installs into several prefixes at once do not share a
  # file; it goes again once the entry is installed.
  string(MD5 destination_key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(work "${GYROTONE_DESKTOP_WORK_DIR}/${destination_key}")
  configure_file("${GYROTONE_DESKTOP_TEMPLATE}" "${work}/${GYROTONE_APP_ID}.desktop" @ONLY)
  file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE
       FILES "${work}/${GYROTONE_APP_ID}.desktop")
  file(REMOVE_RECURSE "${work}")
]==])
