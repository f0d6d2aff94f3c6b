# Where `cmake --install` puts the reusable libraries, and how a library names its public headers.
# Everything lands under folders of the project's name, so nothing collides with other packages and
# `#include "winhttp/win_http.h"` reads the same inside the tree and for an installed program.
include(GNUInstallDirs)
set(OU_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/OnlineUpdate)
set(OU_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/OnlineUpdate)
set(OU_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/OnlineUpdate)

# ou_package_library(<target>)
# <target> is one of the package's libraries: the folder include/ beside the calling
# CMakeLists.txt holds its public headers, on the include path of everything that links it in the
# tree; the alias OnlineUpdate::<target> names it in the tree as an installed program names it;
# `cmake --install` installs it, its headers and its exported target (cmake/ProjectPackage.cmake;
# component Development).
function(ou_package_library target)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${OU_INSTALL_INCLUDEDIR}>)
  add_library(OnlineUpdate::${target} ALIAS ${target})
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/
    DESTINATION ${OU_INSTALL_INCLUDEDIR}
    COMPONENT Development
    FILES_MATCHING PATTERN "*.h")
  set_property(GLOBAL APPEND PROPERTY OU_PACKAGE_LIBRARIES ${target})
endfunction()
