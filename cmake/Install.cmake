# What `cmake --install` puts where (DESTDIR and --prefix are honoured, as
# always with CMake). Each component is the Debian package of the same name
# (packaging/debian/control; Packaging.cmake makes them):
#   libkorvanhbaapi1     the vendor library
#   krvadm               the tool, its manual pages, bash completion and the
#                        metrics timer
#   korvan-hbaconf       the registration tool, its manual page and bash completion
#   libkorvanhbaapi-dev  headers under include/korvanhbaapi/, the .so link, pkg-config
#   libpqd4-sim          the simulated adapters as libpqd.so.4 (KORVAN_WITH_SIMULATOR)
set(KORVAN_INCLUDE_SUBDIR korvanhbaapi)
# Shared libraries are read, never run.
set(KORVAN_LIBRARY_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS korvanhbaapi
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} PERMISSIONS ${KORVAN_LIBRARY_PERMISSIONS}
  COMPONENT libkorvanhbaapi1 NAMELINK_COMPONENT libkorvanhbaapi-dev)
install(TARGETS krvadm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT krvadm)
# The timer that writes krvadm metrics for prometheus-node-exporter's
# textfile collector where that collector's directory exists.
set(KORVAN_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING "Where the systemd units go, under the prefix")
set(KORVAN_METRICS_UNITS ${PROJECT_SOURCE_DIR}/packaging/systemd/korvan-metrics.service
  ${PROJECT_SOURCE_DIR}/packaging/systemd/korvan-metrics.timer)
install(FILES ${KORVAN_METRICS_UNITS} DESTINATION ${KORVAN_SYSTEMD_UNIT_DIR} COMPONENT krvadm)
# The event recorder (krvadm events --follow), enabled by the administrator.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/krvadm-events.service
  DESTINATION ${KORVAN_SYSTEMD_UNIT_DIR} COMPONENT krvadm)
# Alerting rules on those metrics, for a site's Prometheus to read.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/prometheus/korvan-fc-alerts.yml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/krvadm/prometheus COMPONENT krvadm)
install(TARGETS korvan-hbaconf RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT korvan-hbaconf)

# Every public header of ours, in the layout the headers include each other by.
foreach(family korvan pqd)
  file(GLOB KORVAN_FAMILY_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/${family}/*.h)
  install(FILES ${KORVAN_FAMILY_HEADERS}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${KORVAN_INCLUDE_SUBDIR}/${family} COMPONENT libkorvanhbaapi-dev)
endforeach()

# The pkg-config file names the prefix it is installed under (the packages'
# /usr, or cmake --install's): filled in at install time.
get_target_property(KORVAN_LIBRARY_NAME korvanhbaapi OUTPUT_NAME)
if(NOT KORVAN_LIBRARY_NAME)
  set(KORVAN_LIBRARY_NAME korvanhbaapi)
endif()
# A directory of the pkg-config file, relative to the variable `base` of the file.
function(korvan_pc_dir out dir base)
  if(IS_ABSOLUTE ${dir})
    set(${out} ${dir} PARENT_SCOPE)
  else()
    set(${out} "\${${base}}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
korvan_pc_dir(KORVAN_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR} exec_prefix)
korvan_pc_dir(KORVAN_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR} prefix)
set(KORVAN_PC_PREFIX "@KORVAN_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/packaging/korvanhbaapi.pc.in ${PROJECT_BINARY_DIR}/korvanhbaapi.pc.in @ONLY)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(KORVAN_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
else()
  set(KORVAN_PC_DIR "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
# Written straight to where it goes: installs may run side by side.
install(CODE "set(KORVAN_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(KORVAN_PC_FILE \"\$ENV{DESTDIR}${KORVAN_PC_DIR}/korvanhbaapi.pc\")
  message(STATUS \"Installing: \${KORVAN_PC_FILE}\")
  configure_file(\"${PROJECT_BINARY_DIR}/korvanhbaapi.pc.in\" \"\${KORVAN_PC_FILE}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${KORVAN_PC_FILE}\")"
  COMPONENT libkorvanhbaapi-dev)

if(KORVAN_WITH_SIMULATOR)
  install(TARGETS pqd LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} PERMISSIONS ${KORVAN_LIBRARY_PERMISSIONS}
    COMPONENT libpqd4-sim NAMELINK_SKIP)
endif()

if(KORVAN_MAN_PAGES)
  install(DIRECTORY ${KORVAN_MAN_DIR}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT krvadm
    FILES_MATCHING PATTERN "krvadm*.8.gz")
  install(FILES ${KORVAN_MAN_DIR}/korvan-hbaconf.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT korvan-hbaconf)
endif()

# Bash completion where bash-completion looks for it under the install
# prefix: share/bash-completion/completions, one file named for each tool.
pkg_get_variable(KORVAN_COMPLETIONS_DIR bash-completion completionsdir)
pkg_get_variable(KORVAN_COMPLETIONS_PREFIX bash-completion prefix)
set(KORVAN_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
if(KORVAN_COMPLETIONS_DIR AND KORVAN_COMPLETIONS_PREFIX)
  file(RELATIVE_PATH KORVAN_BASH_COMPLETION_DIR ${KORVAN_COMPLETIONS_PREFIX} ${KORVAN_COMPLETIONS_DIR})
endif()
foreach(tool krvadm korvan-hbaconf)
  install(FILES ${KORVAN_COMPLETION_SCRIPT} DESTINATION ${KORVAN_BASH_COMPLETION_DIR} RENAME ${tool} COMPONENT ${tool})
endforeach()
