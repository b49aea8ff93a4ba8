# What the release tests need: the registration tool.
target_compile_definitions(korvan_tests PRIVATE HBACONF_PATH="$<TARGET_FILE:korvan-hbaconf>")
add_dependencies(korvan_tests korvan-hbaconf)
