# Installation into the freedesktop places (the program, its desktop entry and
# icons, the save files' type, its copyright) and a Debian package. Only the
# window is installed: the core libraries are static and linked into it.
# On Windows the ready-to-run folder comes from scripts/build-windows.sh.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)

if(TARGET murkova)
  install(TARGETS murkova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/murkova.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/murkova.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # A desktop without an SVG loader shows only bitmap icons: the same icon
  # rendered at each size the icon theme looks for.
  foreach(size IN ITEMS 16 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/murkova-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME murkova.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/murkova-save.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME murkova.xml)
  # The licence, the history and the manual, where Debian's tools look for
  # them: the copyright in Debian's machine-readable form, the changelog in
  # Debian's form, the manual in English and in Japanese; compressed without
  # a time stamp so that two builds give one file.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  find_program(MURKOVA_GZIP gzip REQUIRED)
  function(murkova_install_gzipped source name destination)
    # Made when CMake configures; an edit of the source configures again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    execute_process(COMMAND ${MURKOVA_GZIP} -9nc ${source} OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/${name}.gz
                    COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/${name}.gz DESTINATION ${destination})
  endfunction()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
  murkova_install_gzipped(${PROJECT_BINARY_DIR}/packaging/changelog changelog ${CMAKE_INSTALL_DOCDIR})
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging/ja)
  murkova_install_gzipped(${PROJECT_SOURCE_DIR}/packaging/man/murkova.1 murkova.1 ${CMAKE_INSTALL_MANDIR}/man1)
  murkova_install_gzipped(${PROJECT_SOURCE_DIR}/packaging/man/murkova.ja.1 ja/murkova.1 ${CMAKE_INSTALL_MANDIR}/ja/man1)
  # Installed straight into a prefix, the desktop learns the new type and
  # the entry at once; a package (DESTDIR set) leaves that to the system's
  # own triggers.
  install(CODE "set(MURKOVA_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
  install(CODE [[
    if("$ENV{DESTDIR}" STREQUAL "")
      find_program(MURKOVA_UPDATE_MIME update-mime-database)
      find_program(MURKOVA_UPDATE_DESKTOP update-desktop-database)
      if(MURKOVA_UPDATE_MIME)
        execute_process(COMMAND "${MURKOVA_UPDATE_MIME}" "${CMAKE_INSTALL_PREFIX}/${MURKOVA_DATADIR}/mime")
      endif()
      if(MURKOVA_UPDATE_DESKTOP)
        execute_process(COMMAND "${MURKOVA_UPDATE_DESKTOP}" "${CMAKE_INSTALL_PREFIX}/${MURKOVA_DATADIR}/applications")
      endif()
    endif()
  ]])
endif()

include(${PROJECT_SOURCE_DIR}/packaging/cpack.cmake)

if(TARGET murkova AND MURKOVA_BUILD_TESTS)
  add_test(NAME install.layout
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DPREFIX=${PROJECT_BINARY_DIR}/install-check
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_install.cmake)
endif()
