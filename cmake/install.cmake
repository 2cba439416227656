# Installation into the freedesktop places and a Debian package. Only the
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
endif()

include(${PROJECT_SOURCE_DIR}/packaging/cpack.cmake)

if(TARGET murkova AND MURKOVA_BUILD_TESTS)
  add_test(NAME install.layout
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DPREFIX=${PROJECT_BINARY_DIR}/install-check
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_install.cmake)
endif()
