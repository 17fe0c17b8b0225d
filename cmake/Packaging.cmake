# A Debian package of what `cmake --install` puts in place: `cpack -G DEB` in the build folder.
# The shared libraries the programs link give most of its dependencies (dpkg-shlibdeps, from
# dpkg-dev); what the programs load at run time without linking it is named here.

set(VORNEL_PACKAGE_MAINTAINER "Vornel maintainers <vornel@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornel)
set(CPACK_PACKAGE_VENDOR "Vornel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VORNEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "imposed spreads and print-ready PDFs for self-published booklets")
# The long description, in lines that a terminal shows whole.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Vornel turns a folder of page images into imposed spreads for printing a"
    "booklet: one image file per printed sheet side, two pages side by side with a"
    "gutter between them, in the order that printing the sides and folding (or"
    "stacking) the sheets gives the booklet, or one PDF for printing at home."
    "It knows saddle stitch, side stitch, pouch binding and the four-panel layout,"
    "right and left binding, padding with blank pages, short- and long-edge duplex,"
    "one side at a time and a numbered test print. Its windows are in Japanese."
    "It comes as two window programs, Vornel and Vornel_VCL, and the command"
    "vornel-impose for scripts and batch work.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME vornel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORNEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Appended to what dpkg-shlibdeps finds: the windows draw Japanese with Noto Sans CJK JP, load
# Qt's Japanese translation for its own buttons and pickers, and need a platform plugin of Qt's
# to open a window at all (only recommended by Qt's libraries).
if(VORNEL_WINDOWS)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, qt6-translations-l10n, qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
