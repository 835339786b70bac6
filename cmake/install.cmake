# Install rules: the binary, the built SoundFont set, a desktop entry that opens pattern files,
# the pattern files' MIME type as a shared-mime-info package and an icon, laid out by
# GNUInstallDirs under the prefix given to `cmake --install` (DESTDIR respected).
include(GNUInstallDirs)

set(GYROTONE_INSTALL_SOUNDS_DIR "${CMAKE_INSTALL_DATADIR}/gyrotone/sounds")

install(TARGETS gyrotone RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES ${GYROTONE_SOUND_PATHS} DESTINATION "${GYROTONE_INSTALL_SOUNDS_DIR}")
install(FILES "${PROJECT_SOURCE_DIR}/data/gyrotone.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${PROJECT_SOURCE_DIR}/data/gyrotone-mime.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/mime/packages" RENAME gyrotone.xml)

# The desktop entry names the installed binary and sounds by absolute path, and the prefix is
# only known when `cmake --install --prefix` runs, so the entry is written then.
install(CODE "
  set(GYROTONE_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/data/gyrotone.desktop.in\")
  set(GYROTONE_DESKTOP_WORK_DIR \"${CMAKE_BINARY_DIR}/desktop-entry\")
  set(GYROTONE_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(GYROTONE_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(GYROTONE_SOUNDS_SUBDIR \"${GYROTONE_INSTALL_SOUNDS_DIR}\")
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
  gyrotone_installed_path(soundsdir "${GYROTONE_SOUNDS_SUBDIR}")
  gyrotone_exec_argument(sound_setting "GYROTONE_SOUND_DIR=${soundsdir}")
  gyrotone_exec_argument(binary "${bindir}/gyrotone")
  # %f: a pattern file opened from a file manager is the program's PATTERN.
  set(GYROTONE_EXEC "env ${sound_setting} ${binary} %f")

  # A work folder per destination, so installs into several prefixes at once do not share a
  # file; it goes again once the entry is installed.
  string(MD5 destination_key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(work "${GYROTONE_DESKTOP_WORK_DIR}/${destination_key}")
  configure_file("${GYROTONE_DESKTOP_TEMPLATE}" "${work}/gyrotone.desktop" @ONLY)
  file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${work}/gyrotone.desktop")
  file(REMOVE_RECURSE "${work}")
]==])
