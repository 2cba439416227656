# A Debian package of what cmake/install.cmake installs. The library
# dependencies come from dpkg-shlibdeps; the xcb platform plugin is loaded at
# run time, so no library names it and it is listed by hand. The desktop entry
# and the save files' type reach the desktop through the system's own triggers.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME murkova)
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_CONTACT "Orvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Parameter editor for the save files of a role-playing game")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orvane")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialogs and menus speak the user's language only with its
# translations, which no library links to either.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, fonts-ipafont-mincho")
set(CPACK_STRIP_FILES ON)
include(CPack)
