# What `cmake --install` puts where (DESTDIR is honoured, as always with
# CMake). The components are the Debian packages of Packaging.cmake:
#   runtime      the vendor library, krvadm, korvan-hbaconf, manual pages, the
#                metrics timer
#   development  headers under include/korvanhbaapi/, the .so link, pkg-config
#   simulator    the simulated adapters as libpqd.so.4 (KORVAN_WITH_SIMULATOR)
set(KORVAN_INCLUDE_SUBDIR korvanhbaapi)

install(TARGETS korvanhbaapi
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(TARGETS krvadm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(TARGETS korvan-hbaconf RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT runtime)
# The timer that writes krvadm metrics for prometheus-node-exporter's
# textfile collector where that collector's directory exists.
set(KORVAN_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING "Where the systemd units go, under the prefix")
set(KORVAN_METRICS_UNITS korvan-metrics.service korvan-metrics.timer)
foreach(unit ${KORVAN_METRICS_UNITS})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/${unit} DESTINATION ${KORVAN_SYSTEMD_UNIT_DIR} COMPONENT runtime)
endforeach()

# Every public header of ours, in the layout the headers include each other by.
foreach(family korvan pqd)
  file(GLOB KORVAN_FAMILY_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/${family}/*.h)
  install(FILES ${KORVAN_FAMILY_HEADERS}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${KORVAN_INCLUDE_SUBDIR}/${family} COMPONENT development)
endforeach()

get_target_property(KORVAN_LIBRARY_NAME korvanhbaapi OUTPUT_NAME)
if(NOT KORVAN_LIBRARY_NAME)
  set(KORVAN_LIBRARY_NAME korvanhbaapi)
endif()
file(RELATIVE_PATH KORVAN_PC_INCLUDEDIR
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(${PROJECT_SOURCE_DIR}/packaging/korvanhbaapi.pc.in ${PROJECT_BINARY_DIR}/korvanhbaapi.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korvanhbaapi.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

if(KORVAN_WITH_SIMULATOR)
  install(TARGETS pqd LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT simulator NAMELINK_SKIP)
endif()
