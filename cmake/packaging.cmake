# The Debian package (`cpack -G DEB`, run by scripts/package.sh) of what `cmake --install` puts
# under the prefix. The version is the project's; the homepage is the About dialog's link; the
# maintainer is the changelog's (resources/).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${MORVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cut a picture into a grid of equal tiles")
set(CPACK_PACKAGE_DESCRIPTION [[
Morvane cuts one PNG, BMP or JPEG picture into a grid of up to 10 by 10
equal tiles and writes each tile to its own numbered PNG file. Its window
draws the grid over the picture before anything is cut.

From the command line it splits whole folders of pictures without a display,
can be run again safely, and puts the tiles back together.
]])
set(CPACK_PACKAGE_HOMEPAGE_URL "${MORVANE_MAKER_URL}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the shared libraries: the window's Japanese needs a font that has it, and Qt's own
# buttons and dialogs speak Japanese through Qt's translations.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipaexfont-gothic, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
