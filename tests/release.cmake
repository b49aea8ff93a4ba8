# What the release tests need: the registration tool, the build tree to
# install, and the name of our line.
target_compile_definitions(korvan_tests PRIVATE
  HBACONF_PATH="$<TARGET_FILE:korvan-hbaconf>"
  KORVAN_BINARY_DIR="${PROJECT_BINARY_DIR}"
  KORVAN_INSTALL_PREFIX="${CMAKE_INSTALL_PREFIX}"
  KORVAN_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
  KORVAN_HBACONF_NAME="${KORVAN_HBACONF_NAME}"
  KORVAN_PQD_PATH="$<TARGET_FILE:pqd>")
add_dependencies(korvan_tests korvan-hbaconf)
