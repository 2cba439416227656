# A Debian package of what cmake/install.cmake installs. The library
# dependencies come from dpkg-shlibdeps; the xcb platform plugin is loaded at
# run time, so no library names it and it is listed by hand. The desktop entry
# and the save files' type reach the desktop through the system's own triggers.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME murkova)
set(CPACK_PACKAGE_VENDOR "Orvane")
# Debian asks for a mail address; the project has none that takes mail, so
# the address is in the domain reserved for names that never resolve.
set(CPACK_PACKAGE_CONTACT "Orvane <murkova@orvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Parameter editor for the save files of a role-playing game")
# The summary above is the description's first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Opens one save file of the game, steps through the party's twelve
characters (level, HP/TP/MP, skill levels, attributes, elements,
experience) and the game-wide values (date, money, items, deepest floor),
keeps every value within the game's limits and writes the file back in
place, with a backup of what it held. A second command makes every
CG of the game's gallery viewable. Every text it shows is Japanese.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# A tool for a game, not a game: Debian keeps the games section for games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialogs and menus speak the user's language only with its
# translations, which no library links to either.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, fonts-ipafont-mincho")
set(CPACK_STRIP_FILES ON)
# The source that goes beside the package (cpack --config
# CPackSourceConfig.cmake): the tree as built, less what git ignores.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "murkova-${PROJECT_VERSION}-source")
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" murkova_source_re "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES "^${murkova_source_re}/(build[^/]*|\\.git|\\.cache)(/|$)" "/__pycache__/"
                              "/compile_commands\\.json$")
include(CPack)
