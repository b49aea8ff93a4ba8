# What the release tests need: the registration tool, the manual pages, the
# build tree to install and package, and the names the packages use.
target_compile_definitions(korvan_tests PRIVATE
  HBACONF_PATH="$<TARGET_FILE:korvan-hbaconf>"
  KORVAN_BINARY_DIR="${PROJECT_BINARY_DIR}"
  KORVAN_INSTALL_PREFIX="${CMAKE_INSTALL_PREFIX}"
  KORVAN_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
  KORVAN_PACKAGE_DIR="${KORVAN_PACKAGE_DIR}"
  KORVAN_PACKAGED_LIBDIR="${KORVAN_PACKAGED_LIBDIR}"
  KORVAN_REGISTERED_PATH="${KORVAN_REGISTERED_PATH}"
  KORVAN_HBACONF_NAME="${KORVAN_HBACONF_NAME}"
  KORVAN_DEB_VERSION="${KORVAN_DEB_VERSION}"
  KORVAN_PQD_PATH="$<TARGET_FILE:pqd>"
  KORVAN_LIBRARY_FILE="$<TARGET_FILE_NAME:korvanhbaapi>"
  KORVAN_PQD_FILE="$<TARGET_FILE_NAME:pqd>"
  KORVAN_BASH_COMPLETION_DIR="${KORVAN_BASH_COMPLETION_DIR}"
  KORVAN_COMPLETION_SCRIPT="${KORVAN_COMPLETION_SCRIPT}"
  KORVAN_MAKE_PACKAGES="${KORVAN_MAKE_PACKAGES}"
  KORVAN_CMAKE_GENERATOR="${CMAKE_GENERATOR}")
add_dependencies(korvan_tests korvan-hbaconf)
# The packages of a sanitizer build are not the ones shipped.
if(KORVAN_SANITIZE OR KORVAN_TSAN)
  target_compile_definitions(korvan_tests PRIVATE KORVAN_SANITIZED_BUILD=1)
endif()
if(KORVAN_MAN_PAGES)
  target_compile_definitions(korvan_tests PRIVATE KORVAN_MAN_DIR="${KORVAN_MAN_DIR}")
  add_dependencies(korvan_tests man_pages)
endif()
