# Installation and packaging. `cmake --install` puts the programs in bin (their own folders'
# rules), the datum grids in share/roadtrk (export/CMakeLists.txt) and, here, the manual pages in
# share/man/man1 and the copyright file; `make package` turns the same install rules into a
# Debian package, roadtrk_<version>_amd64.deb (CPack's DEB generator). Both are for POSIX systems.
include(GNUInstallDirs)
install(FILES ${PROJECT_SOURCE_DIR}/doc/roadtrk.1 ${PROJECT_SOURCE_DIR}/doc/roadtrk-export.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The package's copyright file: the programs, and GSI's credit for the datum grids.
install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The project's licence beside it, as its own file too.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME roadtrk)
set(CPACK_PACKAGE_VENDOR "roadtrk maintainers")
set(CPACK_PACKAGE_CONTACT ${ROADTRK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ROADTRK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert a road network into PCX5 track files, one per route")
set(CPACK_PACKAGE_DESCRIPTION
    "roadtrk reads a road network held in two fixed-column Shift-JIS text files,\n"
    "a link ledger (route codes and names) and a node-link file (nodes, links and\n"
    "their shape points), and writes one GPS track file in PCX5 track text per\n"
    "route. It asks for the two file names on the console, and runs unattended\n"
    "with the names piped into it. roadtrk-export converts the track files\n"
    "to GPX 1.1, GeoJSON, KML, an SVG map or an HTML page in WGS84.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # roadtrk_<version>_<architecture>.deb
set(CPACK_STRIP_FILES ON)
# The library dependencies come from dpkg-shlibdeps (Debian's dpkg-dev) when it is there.
find_program(ROADTRK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ROADTRK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libedit2")
endif()
# roadtrk-export opens PROJ, and GDAL for its GDAL formats, at run time, where dpkg-shlibdeps
# cannot see them: their packages (Debian names one after its library's soname, libproj.so.25 in
# libproj25) are added here, PROJ's as a dependency, GDAL's as a recommendation (a run without
# those formats never loads it, and it brings a hundred libraries).
function(roadtrk_package_of_library target result)
  set(${result} "" PARENT_SCOPE)
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
  foreach(config IN LISTS configs)
    get_target_property(soname ${target} IMPORTED_SONAME_${config})
    if(soname MATCHES "^lib(.+)\\.so\\.([0-9]+)$")
      set(${result} "lib${CMAKE_MATCH_1}${CMAKE_MATCH_2}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()
roadtrk_package_of_library(PROJ::proj ROADTRK_PROJ_PACKAGE)
if(ROADTRK_PROJ_PACKAGE)
  if(CPACK_DEBIAN_PACKAGE_DEPENDS)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${ROADTRK_PROJ_PACKAGE}")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${ROADTRK_PROJ_PACKAGE}")
  endif()
endif()
roadtrk_package_of_library(GDAL::GDAL ROADTRK_GDAL_PACKAGE)
if(ROADTRK_GDAL_PACKAGE)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${ROADTRK_GDAL_PACKAGE}")
endif()
include(CPack)
