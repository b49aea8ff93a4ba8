# What the release tests need: the registration tool, the manual pages, the
# build tree to install and package, and the names the packages use.

# What the packages are made of (files, or folders of them): the package
# tests make them again when one of these is newer.
set(KORVAN_PACKAGED_FILES "$<TARGET_FILE:korvanhbaapi>:$<TARGET_FILE:krvadm>:$<TARGET_FILE:korvan-hbaconf>")
string(APPEND KORVAN_PACKAGED_FILES ":$<TARGET_FILE:pqd>:${PROJECT_BINARY_DIR}/CPackConfig.cmake")
string(APPEND KORVAN_PACKAGED_FILES ":${KORVAN_MAINTAINER_SCRIPTS}:${PROJECT_BINARY_DIR}/korvanhbaapi.pc")
string(APPEND KORVAN_PACKAGED_FILES ":${PROJECT_SOURCE_DIR}/include")
if(KORVAN_MAN_PAGES)
  string(APPEND KORVAN_PACKAGED_FILES ":${PROJECT_BINARY_DIR}/man/pages.stamp")
endif()
target_compile_definitions(korvan_tests PRIVATE
  HBACONF_PATH="$<TARGET_FILE:korvan-hbaconf>"
  KORVAN_BINARY_DIR="${PROJECT_BINARY_DIR}"
  KORVAN_INSTALL_PREFIX="${CMAKE_INSTALL_PREFIX}"
  KORVAN_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
  KORVAN_PACKAGE_DIR="${CPACK_OUTPUT_FILE_PREFIX}"
  KORVAN_PACKAGED_LIBDIR="${KORVAN_PACKAGED_LIBDIR}"
  KORVAN_REGISTERED_PATH="${KORVAN_REGISTERED_PATH}"
  KORVAN_HBACONF_NAME="${KORVAN_HBACONF_NAME}"
  KORVAN_DEB_VERSION="${KORVAN_DEB_VERSION}"
  KORVAN_PQD_PATH="$<TARGET_FILE:pqd>"
  KORVAN_PACKAGED_FILES="${KORVAN_PACKAGED_FILES}")
add_dependencies(korvan_tests korvan-hbaconf)
if(KORVAN_MAN_PAGES)
  target_compile_definitions(korvan_tests PRIVATE KORVAN_MAN_DIR="${KORVAN_MAN_DIR}")
  add_dependencies(korvan_tests man_pages)
endif()
