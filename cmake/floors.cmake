# The floors (docs/architecture.md): a folder's library offers its headers to
# the targets that link it and to no others, so that an include against the
# floors does not compile. There is no include path for the whole tree.
#
# Each folder has an include root of its own in the build tree,
# floors/<folder>/, holding one entry: a link named <folder> to the source
# folder. The library gives that root as its PUBLIC include directory, so
# "elements/columns.h" resolves for keplout_elements itself and for every
# target that links it (directly, or through a library that links it
# PUBLIC), and for no other target.
#
#   add_library(keplout_elements ...)
#   keplout_offer_headers(keplout_elements)
function(keplout_offer_headers target)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${CMAKE_BINARY_DIR}/floors/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()

# The version: project() in the top CMakeLists.txt is the one place it is
# written. It is configured into version.h, which the target
# keplout_version offers to whoever links it.
function(keplout_version_header)
  set(root ${CMAKE_BINARY_DIR}/floors/version)
  configure_file(${CMAKE_SOURCE_DIR}/src/version.h.in ${root}/version.h @ONLY)
  add_library(keplout_version INTERFACE)
  target_include_directories(keplout_version INTERFACE $<BUILD_INTERFACE:${root}>)
endfunction()
