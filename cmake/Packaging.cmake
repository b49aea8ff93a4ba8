# Debian packages, made with dpkg's own tools by packaging/make-packages.sh
# from the texts of packaging/debian/ and the install components of the same
# names (Install.cmake):
#   cmake --build build --target packages    writes them to build/packages/
#   libkorvanhbaapi1     the vendor library; its maintainer scripts register it
#                        in /etc/hba.conf
#   krvadm               the administrator's tool and the metrics timer; its
#                        maintainer scripts enable and start the timer
#   korvan-hbaconf       the registration tool the library's scripts run
#   libkorvanhbaapi-dev  headers and pkg-config file for management tools
#   libpqd4-sim          the simulated adapters as libpqd.so.4, for hosts
#                        without the maker's library (demos, tests)
#   korvanhbaapi, korvanhbaapi-dev
#                        transitional, for upgrades from the packages of
#                        1.0.0-1 that bore these names
set(KORVAN_PQD_PACKAGE libpqd4 CACHE STRING
  "The package that provides libpqd.so.4: the simulator package provides it, so does the maker's")
set(KORVAN_PACKAGE_DIR ${PROJECT_BINARY_DIR}/packages)

# The packages' version is that of the changelog's latest entry
# (KORVAN_CHANGELOG, BuildFlags.cmake).
file(STRINGS ${KORVAN_CHANGELOG} KORVAN_CHANGELOG_TOP LIMIT_COUNT 1)
string(REPLACE "." "\\." KORVAN_VERSION_PATTERN ${PROJECT_VERSION})
if(NOT KORVAN_CHANGELOG_TOP MATCHES "^[a-z0-9.+-]+ \\((${KORVAN_VERSION_PATTERN}-[0-9.]+)\\) ")
  message(FATAL_ERROR "${KORVAN_CHANGELOG}: the latest entry is not one of version ${PROJECT_VERSION}-N")
endif()
set(KORVAN_DEB_VERSION ${CMAKE_MATCH_1})

# The path the common library loads: the soname link, which stays across upgrades.
get_target_property(KORVAN_SOVERSION korvanhbaapi SOVERSION)
set(KORVAN_REGISTERED_PATH
  ${KORVAN_PACKAGED_LIBDIR}/${CMAKE_SHARED_LIBRARY_PREFIX}${KORVAN_LIBRARY_NAME}${CMAKE_SHARED_LIBRARY_SUFFIX}.${KORVAN_SOVERSION})

# Where dpkg-shlibdeps finds libpqd.so.4 when no package of this build holds it.
if(KORVAN_WITH_SIMULATOR)
  set(KORVAN_PQD_LIBRARY_DIR $<TARGET_FILE_DIR:pqd>)
else()
  get_filename_component(KORVAN_PQD_LIBRARY_DIR ${KORVAN_PQD_LIBRARY} DIRECTORY)
endif()

# The texts of packaging/debian, with this build's names and paths.
set(KORVAN_PACKAGING_DIR ${PROJECT_BINARY_DIR}/packaging)
file(GLOB KORVAN_DEBIAN_TEXTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/*)
set(KORVAN_DEBIAN_CONFIGURED)
foreach(text ${KORVAN_DEBIAN_TEXTS})
  get_filename_component(name ${text} NAME)
  configure_file(${text} ${KORVAN_PACKAGING_DIR}/debian/${name} @ONLY)
  list(APPEND KORVAN_DEBIAN_CONFIGURED ${KORVAN_PACKAGING_DIR}/debian/${name})
endforeach()

set(KORVAN_PACKAGES libkorvanhbaapi1 krvadm korvan-hbaconf libkorvanhbaapi-dev korvanhbaapi korvanhbaapi-dev)
if(KORVAN_WITH_SIMULATOR)
  list(APPEND KORVAN_PACKAGES libpqd4-sim)
endif()
list(JOIN KORVAN_PACKAGES "\n" KORVAN_PACKAGE_LINES)
file(CONFIGURE OUTPUT ${KORVAN_PACKAGING_DIR}/packages CONTENT "${KORVAN_PACKAGE_LINES}\n" @ONLY)

# Everything the packages are made of, so that they are made again when one changes.
set(KORVAN_PACKAGED_TARGETS korvanhbaapi krvadm korvan-hbaconf)
if(KORVAN_WITH_SIMULATOR)
  list(APPEND KORVAN_PACKAGED_TARGETS pqd)
endif()
file(GLOB KORVAN_PACKAGED_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/korvan/*.h ${PROJECT_SOURCE_DIR}/include/pqd/*.h)
set(KORVAN_PACKAGED_FILES ${KORVAN_DEBIAN_CONFIGURED} ${KORVAN_PACKAGING_DIR}/packages
  ${PROJECT_BINARY_DIR}/korvanhbaapi.pc.in ${KORVAN_COMPLETION_SCRIPT} ${KORVAN_PACKAGED_HEADERS}
  ${KORVAN_METRICS_UNITS})
if(KORVAN_MAN_PAGES)
  list(APPEND KORVAN_PACKAGED_FILES ${KORVAN_MAN_STAMP})
endif()
# The files the packages go to: NAME_VERSION_ARCH.deb, ARCH that of the
# build for a package of every architecture ("any" in the control file),
# "all" otherwise. They are the outputs of the rule, so that a package that
# is gone is made again.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE KORVAN_DEB_ARCH
  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "dpkg --print-architecture failed: the packages need dpkg")
endif()
file(READ ${PROJECT_SOURCE_DIR}/packaging/debian/control KORVAN_CONTROL_TEXT)
string(REGEX REPLACE "^[0-9]+:" "" KORVAN_DEB_FILE_VERSION ${KORVAN_DEB_VERSION})
set(KORVAN_PACKAGE_FILES)
foreach(package ${KORVAN_PACKAGES})
  if(NOT KORVAN_CONTROL_TEXT MATCHES "\nPackage: ${package}\n([^\n]+\n)*Architecture: ([a-z]+)")
    message(FATAL_ERROR "packaging/debian/control: no Architecture for ${package}")
  endif()
  set(arch ${KORVAN_DEB_ARCH})
  if(CMAKE_MATCH_2 STREQUAL "all")
    set(arch all)
  endif()
  list(APPEND KORVAN_PACKAGE_FILES ${KORVAN_PACKAGE_DIR}/${package}_${KORVAN_DEB_FILE_VERSION}_${arch}.deb)
endforeach()
# The packaging script with this build's places: sh make-packages OUT
# [PACKAGE...] writes the packages (or those named) to OUT (the tests make
# some a second time elsewhere).
set(KORVAN_MAKE_PACKAGES ${KORVAN_PACKAGING_DIR}/make-packages)
file(GENERATE OUTPUT ${KORVAN_MAKE_PACKAGES} CONTENT
  "#!/bin/sh\nout=$1\nshift\nexec sh '${PROJECT_SOURCE_DIR}/packaging/make-packages.sh' '${PROJECT_BINARY_DIR}' \"$out\" \
'${KORVAN_PACKAGING_PREFIX}' '${KORVAN_PQD_LIBRARY_DIR}' \"$@\"\n")
add_custom_command(OUTPUT ${KORVAN_PACKAGE_FILES}
  COMMAND sh ${KORVAN_MAKE_PACKAGES} ${KORVAN_PACKAGE_DIR}
  DEPENDS ${KORVAN_PACKAGED_TARGETS} ${KORVAN_PACKAGED_FILES} ${PROJECT_SOURCE_DIR}/packaging/make-packages.sh
    ${KORVAN_MAKE_PACKAGES} ${PROJECT_BINARY_DIR}/cmake_install.cmake
  COMMENT "Debian packages in ${KORVAN_PACKAGE_DIR}"
  VERBATIM)
add_custom_target(packages DEPENDS ${KORVAN_PACKAGE_FILES})
if(KORVAN_MAN_PAGES)
  add_dependencies(packages man_pages)
endif()
