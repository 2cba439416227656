# Installation into the freedesktop places and a Debian package. Only the
# window is installed: the core libraries are static and linked into it.
include(GNUInstallDirs)

if(TARGET murkova)
  install(TARGETS murkova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/murkova.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/murkova.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

include(${PROJECT_SOURCE_DIR}/packaging/cpack.cmake)
