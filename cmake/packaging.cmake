# The Debian packages: `make package` runs `cpack -G DEB` in the build
# directory, one package per install component. keplout (program) holds the
# stripped executable, the gzipped manual page and the bash completion;
# libkeplout1 (library) libkeplout.so.1; libkeplout-dev (development) the
# header, libkeplout.a, the .so link, keplout.pc and keplout(3);
# python3-keplout (python) the Python package. Each has in
# /usr/share/doc/NAME the copyright file and the gzipped changelog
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
# Each package's description begins with its own summary line (CPack would
# put a CPACK_PACKAGE_DESCRIPTION_SUMMARY before every one of them).
set(keplout_program_summary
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

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program library development)
if(TARGET keplout_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
  string(REPLACE "." ";" python_version ${KEPLOUT_PYTHON_VERSION})
  list(GET python_version 1 python_minor)
  math(EXPR python_next_minor "${python_minor} + 1")
endif()
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME "keplout")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME "libkeplout1")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "libkeplout-dev")
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME "python3-keplout")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION "python")
# The shared library's shlibs file (and ldconfig's trigger), so that what
# links it depends on this package.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The loader's cache by libc's trigger; the maintainer scripts in which
# CPack calls ldconfig itself are taken out after the build.
# Its symbols file: the C API's functions, each since the release that
# brought it (tests/api/exports_test.sh keeps it to keplout.h).
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/libkeplout1/triggers
    ${CMAKE_SOURCE_DIR}/packaging/debian/libkeplout1/symbols)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/without_ldconfig_scripts.cmake)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libkeplout1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${KEPLOUT_PYTHON_VERSION}), python3 (<< 3.${python_next_minor})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-sgp4, python3-skyfield")
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "${keplout_program_summary}\n${CPACK_PACKAGE_DESCRIPTION}")
set(keplout_library_text
    "keplout reads satellite orbital-element files in every layout trackers
meet: NASA bulletin-board bulletins, three-line element sets, and the OMM
that today's catalogs publish (CSV, JSON, XML, KVN), and writes any of them,
with Alpha-5 catalog numbers, checksums and exact numbers.")
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "orbital element sets read and written (shared library)\n${keplout_library_text}
.
This package holds the shared library of keplout's C API.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "orbital element sets read and written (development files)\n${keplout_library_text}
.
This package holds the C header, the static library, the pkg-config file
and the manual page keplout(3) of keplout's C API.")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "orbital element sets read and written (Python 3 module)\n${keplout_library_text}
.
This package holds the Python 3 module keplout, whose records python3-sgp4
and python3-skyfield take as they are.")
set(CPACK_DEBIAN_PACKAGE_SECTION "hamradio")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${keplout_maintainer}")
# The library dependencies (the C library) come from the binary itself, so a
# build on another release gets the versions it needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds libkeplout.so.1 in the staging area of its package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
# Installed into a system prefix, so the package does not ask for the
# /usr/local of a developer's `make install`.
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

include(CPack)
