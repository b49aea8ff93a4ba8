# Debian packages (cpack, in the build directory: packages/*.deb):
#   korvanhbaapi      the vendor library, krvadm, korvan-hbaconf, manual pages,
#                     the metrics timer; its maintainer scripts register the
#                     library in /etc/hba.conf and enable the timer
#   korvanhbaapi-dev  headers and pkg-config file for management tools
#   korvanhbaapi-sim  the simulated adapters as libpqd.so.4, for hosts without
#                     the maker's library (demos, tests)
set(KORVAN_PQD_PACKAGE libpqd4 CACHE STRING
  "The package that provides libpqd.so.4: the simulator package provides it, so does the maker's")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvanhbaapi)
set(CPACK_PACKAGE_VENDOR Korvan)
set(CPACK_PACKAGE_CONTACT "Korvan HBA API maintainers <hbaapi@korvan.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Where dpkg-shlibdeps finds our library and libpqd.so.4 (the simulator's, or
# the maker's wherever it was found).
if(KORVAN_WITH_SIMULATOR)
  set(KORVAN_PQD_LIBRARY_DIR ${PROJECT_BINARY_DIR}/sim)
else()
  get_filename_component(KORVAN_PQD_LIBRARY_DIR ${KORVAN_PQD_LIBRARY} DIRECTORY)
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src ${KORVAN_PQD_LIBRARY_DIR})
set(CPACK_COMPONENTS_ALL runtime development)
if(KORVAN_WITH_SIMULATOR)
  list(APPEND CPACK_COMPONENTS_ALL simulator)
endif()
set(KORVAN_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})

# The path the common library loads: the soname link, which stays across upgrades.
get_target_property(KORVAN_SOVERSION korvanhbaapi SOVERSION)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(KORVAN_PACKAGED_LIBDIR ${CMAKE_INSTALL_LIBDIR})
else()
  set(KORVAN_PACKAGED_LIBDIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
endif()
set(KORVAN_REGISTERED_PATH
  ${KORVAN_PACKAGED_LIBDIR}/${CMAKE_SHARED_LIBRARY_PREFIX}${KORVAN_LIBRARY_NAME}${CMAKE_SHARED_LIBRARY_SUFFIX}.${KORVAN_SOVERSION})
set(KORVAN_MAINTAINER_SCRIPTS ${PROJECT_BINARY_DIR}/packaging)
foreach(script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${script}.in ${KORVAN_MAINTAINER_SCRIPTS}/${script}
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/triggers ${KORVAN_MAINTAINER_SCRIPTS}/triggers COPYONLY)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME korvanhbaapi)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libhbaapi2, ${KORVAN_PQD_PACKAGE}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${KORVAN_MAINTAINER_SCRIPTS}/postinst ${KORVAN_MAINTAINER_SCRIPTS}/prerm ${KORVAN_MAINTAINER_SCRIPTS}/postrm
  ${KORVAN_MAINTAINER_SCRIPTS}/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Korvan Fibre Channel HBA API vendor library and krvadm
The vendor library that the common HBA API library (libHBAAPI) loads to serve
Korvan Fibre Channel host bus adapters, registered in /etc/hba.conf on
installation and taken out again on removal, with krvadm, the administrator's
tool for adapters, ports, targets, bindings and firmware.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME korvanhbaapi-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "korvanhbaapi (= ${KORVAN_DEB_VERSION}), libhbaapi-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Korvan Fibre Channel HBA API vendor library: development files
Headers and pkg-config file (korvanhbaapi) for management tools that call the
library's diagnostic and firmware operations directly.")

set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME korvanhbaapi-sim)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_PROVIDES libpqd4)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_CONFLICTS libpqd4)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_REPLACES libpqd4)
set(CPACK_COMPONENT_SIMULATOR_DESCRIPTION
  "Simulated Korvan adapters in place of the adapter access library libpqd.so.4
Four simulated adapter functions behind the maker's adapter access library
interface, for hosts without the maker's library: demonstrations and tests.
PQD_SIM_WORLD=/path/world.json replaces the built-in world.")

include(CPack)
