# The install directories (GNUInstallDirs), with the libraries in Debian's
# multiarch directory (lib/x86_64-linux-gnu) under every prefix, where
# GNUInstallDirs puts them under /usr only: the loader looks there under
# /usr/local too, and the packages need it. A directory given is kept.
include(GNUInstallDirs)
get_property(KORVAN_LIBDIR_HELP CACHE CMAKE_INSTALL_LIBDIR PROPERTY HELPSTRING)
if(CMAKE_LIBRARY_ARCHITECTURE AND KORVAN_LIBDIR_HELP STREQUAL "Object code libraries (lib)")
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
    "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})" FORCE)
  set(CMAKE_INSTALL_FULL_LIBDIR ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
endif()

# Where the Debian packages put the libraries (Packaging.cmake).
set(KORVAN_PACKAGING_PREFIX /usr)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(KORVAN_PACKAGED_LIBDIR ${CMAKE_INSTALL_LIBDIR})
else()
  set(KORVAN_PACKAGED_LIBDIR ${KORVAN_PACKAGING_PREFIX}/${CMAKE_INSTALL_LIBDIR})
endif()
