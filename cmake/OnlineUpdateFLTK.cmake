# FLTK 1.3 for the forms layer, as the imported target OnlineUpdate::fltk (library and headers).
# Debian's FLTK CMake package is unusable (it names an unset multiarch folder and a missing
# fluid), so the headers and the library are found directly. Used by the build and by the
# installed package, so both find FLTK the same way on the machine they run on.
#
# Sets FLTK_INCLUDE_DIR and FLTK_LIBRARY (cache) and OnlineUpdateFLTK_FOUND; defines the target
# only when both were found. Never fails by itself: the caller decides whether FLTK is required.
find_path(FLTK_INCLUDE_DIR FL/Fl.H)
find_library(FLTK_LIBRARY fltk)
if(FLTK_INCLUDE_DIR AND FLTK_LIBRARY)
  set(OnlineUpdateFLTK_FOUND TRUE)
  if(NOT TARGET OnlineUpdate::fltk)
    # Global: the layer's link interface names it in every folder that links the layer.
    add_library(OnlineUpdate::fltk UNKNOWN IMPORTED GLOBAL)
    set_target_properties(OnlineUpdate::fltk PROPERTIES
      IMPORTED_LOCATION "${FLTK_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${FLTK_INCLUDE_DIR}")
  endif()
else()
  set(OnlineUpdateFLTK_FOUND FALSE)
endif()
