# The Debian package: `make package` runs `cpack -G DEB` in the build
# directory. It holds what the install rules install: the stripped
# executable, the gzipped manual page, the bash completion, and in
# /usr/share/doc/keplout the copyright file and the gzipped changelog
# (packaging/debian/), as lintian expects of a native package.

set(keplout_maintainer "keplout maintainers <maintainers@keplout.org>")

# The package's version is the project's; the changelog's newest entry must
# name it, or the package would describe another release.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog keplout_changelog_head LIMIT_COUNT 1)
if(NOT keplout_changelog_head MATCHES "^keplout \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog begins with \"${keplout_changelog_head}\": "
                      "its newest entry must be for keplout ${PROJECT_VERSION}")
endif()

# So must the manual page's title line, which names the version it describes.
file(STRINGS ${CMAKE_SOURCE_DIR}/docs/keplout.1 keplout_manual_title REGEX "^\\.TH " LIMIT_COUNT 1)
if(NOT keplout_manual_title MATCHES "\"keplout ${PROJECT_VERSION}\"")
  message(FATAL_ERROR "docs/keplout.1's title line is \"${keplout_manual_title}\": "
                      "it must name keplout ${PROJECT_VERSION}")
endif()

set(CPACK_PACKAGE_NAME "keplout")
set(CPACK_PACKAGE_VENDOR "keplout developers")
set(CPACK_PACKAGE_CONTACT "${keplout_maintainer}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert NASA bulletin-board orbital elements to three-line element sets")
# Lines of at most 80 characters, as the package's description is shown.
set(CPACK_PACKAGE_DESCRIPTION
    "keplout is an interactive text-mode utility that reads satellite
orbital-element bulletins in the old NASA bulletin-board layout and writes
their element sets as three-line element files (a name line and the two
element lines), naming each satellite from a SAT.DAT name file. It runs in
a terminal or with answers on standard input. Given files on its command
line, it is a filter that also reads three-line bulletins and the OMM that
today's catalogs publish (CSV, JSON, XML, KVN), and writes element sets or
OMM.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "keplout")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME "keplout")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "hamradio")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${keplout_maintainer}")
# The library dependencies (the C library) come from the binary itself, so a
# build on another release gets the versions it needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Installed into a system prefix, so the package does not ask for the
# /usr/local of a developer's `make install`.
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

include(CPack)
