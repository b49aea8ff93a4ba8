# The maker's adapter access library, found on the system, in place of the
# simulated adapters: the target pqd then names it, so the library and krvadm
# link it exactly as they link the simulator. Declarations: include/pqd/pqd.h.
find_library(KORVAN_PQD_LIBRARY NAMES libpqd.so.4
  HINTS ${KORVAN_PQD_DIR} PATH_SUFFIXES lib lib64
  DOC "The maker's adapter access library libpqd.so.4")
if(NOT KORVAN_PQD_LIBRARY OR NOT EXISTS "${KORVAN_PQD_LIBRARY}")
  message(FATAL_ERROR "KORVAN_WITH_SIMULATOR=OFF needs the maker's libpqd.so.4: install it, or name its "
    "directory with -DKORVAN_PQD_DIR=... or the file with -DKORVAN_PQD_LIBRARY=...")
endif()
message(STATUS "Adapter access library: ${KORVAN_PQD_LIBRARY} (the simulator is not built)")
add_library(pqd SHARED IMPORTED GLOBAL)
set_target_properties(pqd PROPERTIES
  IMPORTED_LOCATION ${KORVAN_PQD_LIBRARY}
  IMPORTED_SONAME libpqd.so.4
  INTERFACE_LINK_LIBRARIES korvan_headers)
