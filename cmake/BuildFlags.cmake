# The build flags Debian's own packages get (dpkg-buildflags with every
# hardening feature, as DEB_BUILD_MAINT_OPTIONS=hardening=+all asks):
# fortified C library calls (-D_FORTIFY_SOURCE), stack protection,
# read-only relocations bound at load time (-z relro -z now), and source
# paths mapped to "." in what the compiler writes. For optimized builds
# without a sanitizer only: fortification needs the optimizer, and the
# sanitizers bring their own checks. Given flags (CFLAGS, CXXFLAGS,
# CPPFLAGS, LDFLAGS in the environment) are taken as dpkg-buildflags takes
# them.
set(KORVAN_OPTIMIZED_TYPES RelWithDebInfo Release MinSizeRel)
find_program(KORVAN_DPKG_BUILDFLAGS dpkg-buildflags)
if(KORVAN_DPKG_BUILDFLAGS AND CMAKE_BUILD_TYPE IN_LIST KORVAN_OPTIMIZED_TYPES AND NOT KORVAN_SANITIZE
   AND NOT KORVAN_TSAN AND NOT KORVAN_FUZZ)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
        ${KORVAN_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(KORVAN_DEB_${kind} ${flags})
  endforeach()
  # The optimization level and debug information stay the build type's.
  list(FILTER KORVAN_DEB_CXXFLAGS EXCLUDE REGEX "^-(O[0-9s]?|g)$")
  # The build tree mapped as well, wherever it lies: its path is in the
  # debug information, which the build ID of each binary covers.
  add_compile_options(${KORVAN_DEB_CPPFLAGS} ${KORVAN_DEB_CXXFLAGS} -ffile-prefix-map=${PROJECT_BINARY_DIR}=./build)
  add_link_options(${KORVAN_DEB_LDFLAGS})
  message(STATUS "Debian's build flags: ${KORVAN_DEB_CPPFLAGS} ${KORVAN_DEB_CXXFLAGS} ${KORVAN_DEB_LDFLAGS}")
endif()

# The date of the sources: that of the latest entry of the changelog, for
# what the build writes a date into (the manual pages, the packages), so that
# two builds of one commit make the same files.
set(KORVAN_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KORVAN_CHANGELOG})
execute_process(COMMAND dpkg-parsechangelog -l ${KORVAN_CHANGELOG} -STimestamp
  OUTPUT_VARIABLE KORVAN_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
if(failed OR NOT KORVAN_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "dpkg-parsechangelog cannot read the date of ${KORVAN_CHANGELOG} (apt-get install dpkg-dev)")
endif()

# The build tree's run paths relative to each binary ($ORIGIN/...): the
# install takes them out, but their text would stay behind, and two build
# trees in different places would then make different binaries.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
