# What `cmake --install` and `cpack` make of a build.
#
# cmake --install <build> --prefix PREFIX (component Development, the default set):
#   PREFIX/include/OnlineUpdate/<layer>/*.h        public headers of every package library
#   PREFIX/lib/OnlineUpdate/lib<layer>.a           the static libraries
#   PREFIX/lib/cmake/OnlineUpdate/                 the CMake package (find_package(OnlineUpdate))
#   PREFIX/lib/pkgconfig/onlineupdate-winhttp.pc   the transfer component for pkg-config
# The exported targets are OnlineUpdate::<layer>; each carries its include path and its link
# dependencies, so linking OnlineUpdate::winhttp brings the layers under it in link order, libcurl,
# OpenSSL and Threads. Every path in the installed files is relative to PREFIX.
#
# cpack --config <build>/CPackConfig.cmake (component Program, left out of a plain install):
#   <build>/package/OnlineUpdate-<version>-Linux.tar.gz, which holds one folder, OnlineUpdate/,
#   with the program, its desktop entry, its icon and a README: the program works in the folder
#   it is started from, so the folder is the package.
include(CMakePackageConfigHelpers)

get_property(ou_libraries GLOBAL PROPERTY OU_PACKAGE_LIBRARIES)
# The forms layer needs FLTK and X11, which a program of the transfer component alone should not
# need to find: it has an export set of its own that the package loads only when they are found.
list(REMOVE_ITEM ou_libraries forms)
install(TARGETS ${ou_libraries} EXPORT OnlineUpdateTargets
  ARCHIVE DESTINATION ${OU_INSTALL_LIBDIR} COMPONENT Development)
install(TARGETS forms EXPORT OnlineUpdateFormsTargets
  ARCHIVE DESTINATION ${OU_INSTALL_LIBDIR} COMPONENT Development)
foreach(export_set OnlineUpdateTargets OnlineUpdateFormsTargets)
  install(EXPORT ${export_set}
    NAMESPACE OnlineUpdate::
    DESTINATION ${OU_INSTALL_CMAKEDIR}
    COMPONENT Development)
endforeach()

set(ou_package_dir ${CMAKE_CURRENT_BINARY_DIR}/package-config)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OnlineUpdateConfig.cmake.in
  ${ou_package_dir}/OnlineUpdateConfig.cmake
  INSTALL_DESTINATION ${OU_INSTALL_CMAKEDIR}
  NO_SET_AND_CHECK_MACRO)
write_basic_package_version_file(${ou_package_dir}/OnlineUpdateConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${ou_package_dir}/OnlineUpdateConfig.cmake
    ${ou_package_dir}/OnlineUpdateConfigVersion.cmake
    ${CMAKE_CURRENT_LIST_DIR}/OnlineUpdateFLTK.cmake
  DESTINATION ${OU_INSTALL_CMAKEDIR}
  COMPONENT Development)

# pkg-config: the prefix is found from the .pc file's own place, so the prefix may move.
set(ou_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH OU_PC_PREFIX_FROM_PCFILEDIR /${ou_pc_dir} /)
string(REGEX REPLACE "/$" "" OU_PC_PREFIX_FROM_PCFILEDIR "${OU_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/onlineupdate-winhttp.pc.in
  ${ou_package_dir}/onlineupdate-winhttp.pc @ONLY)
install(FILES ${ou_package_dir}/onlineupdate-winhttp.pc
  DESTINATION ${ou_pc_dir}
  COMPONENT Development)

# ---- the portable program folder
set(ou_program_files ${PROJECT_SOURCE_DIR}/update/package)
set(ou_program_folder OnlineUpdate)
install(TARGETS online_update
  RUNTIME DESTINATION ${ou_program_folder}
  COMPONENT Program
  EXCLUDE_FROM_ALL)
# The desktop entry is executable: file managers launch only such entries from a user's folder.
install(PROGRAMS ${ou_program_files}/online-update.desktop
  DESTINATION ${ou_program_folder}
  COMPONENT Program
  EXCLUDE_FROM_ALL)
install(FILES ${ou_program_files}/online-update.svg ${ou_program_files}/README.txt
  DESTINATION ${ou_program_folder}
  COMPONENT Program
  EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME OnlineUpdate)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Program)
set(CPACK_ARCHIVE_PROGRAM_FILE_NAME OnlineUpdate-${PROJECT_VERSION}-Linux)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)  # the folder above is the top level
set(CPACK_STRIP_FILES ON)
include(CPack)
