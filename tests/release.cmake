# What the release tests need: the registration tool and the name of our line.
target_compile_definitions(korvan_tests PRIVATE
  HBACONF_PATH="$<TARGET_FILE:korvan-hbaconf>" KORVAN_HBACONF_NAME="${KORVAN_HBACONF_NAME}")
add_dependencies(korvan_tests korvan-hbaconf)
