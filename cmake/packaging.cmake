# The Debian package: `make package` runs `cpack -G DEB` in the build
# directory. It holds what the install rules install, the executable and the
# manual page.

set(CPACK_PACKAGE_NAME "keplout")
set(CPACK_PACKAGE_VENDOR "keplout developers")
set(CPACK_PACKAGE_CONTACT "keplout developers <keplout@localhost>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert NASA bulletin-board orbital elements to three-line element sets")
set(CPACK_PACKAGE_DESCRIPTION
    "keplout is an interactive text-mode utility that reads satellite orbital-element
bulletins in the old NASA bulletin-board layout and writes their element sets as
three-line element files (a name line and the two element lines), naming each
satellite from a SAT.DAT name file. It runs in a terminal or with answers on
standard input.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "keplout")
set(CPACK_RESOURCE_FILE_README "${CMAKE_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME "keplout")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# The library dependencies (libc, libstdc++, libgcc) come from the binary
# itself, so a build on another release gets the versions it needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Installed into a system prefix, so the package does not ask for the
# /usr/local of a developer's `make install`.
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

include(CPack)
