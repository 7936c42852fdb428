# The layer check (cmake/LayerCheck.cmake) runs in every build, widget-free or not, and fails it.
# Its list of widget headers comes from the Qt installed here: every header of a widget module
# that no widget-free module has as well (QtWidgets still carries a few of QtGui's, like qaction.h).
get_target_property(qt_core_dirs Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
set(qt_headers_root "")
foreach(d IN LISTS qt_core_dirs)
  if(d MATCHES "^(.*)/QtCore$")
    set(qt_headers_root "${CMAKE_MATCH_1}")
  endif()
endforeach()
set(widget_modules QtWidgets QtSvgWidgets QtOpenGLWidgets QtPrintSupport)
set(widget_names)
set(other_names)
if(qt_headers_root)
  file(GLOB modules RELATIVE "${qt_headers_root}" "${qt_headers_root}/Qt*")
  foreach(m IN LISTS modules)
    file(GLOB names RELATIVE "${qt_headers_root}/${m}" "${qt_headers_root}/${m}/*")
    if(m IN_LIST widget_modules)
      list(APPEND widget_names ${names})
    else()
      list(APPEND other_names ${names})
    endif()
  endforeach()
endif()
if(other_names)
  list(REMOVE_ITEM widget_names ${other_names})
endif()
list(REMOVE_DUPLICATES widget_names)
list(JOIN widget_names "\n" widget_text)
file(WRITE ${PROJECT_BINARY_DIR}/layers_widget_headers.txt "${widget_text}\n")

file(GLOB_RECURSE layer_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/platform/*.cpp ${PROJECT_SOURCE_DIR}/platform/*.h
  ${PROJECT_SOURCE_DIR}/frame/*.cpp ${PROJECT_SOURCE_DIR}/frame/*.h
  ${PROJECT_SOURCE_DIR}/browsers/*.cpp ${PROJECT_SOURCE_DIR}/browsers/*.h
  ${PROJECT_SOURCE_DIR}/windows/*.cpp ${PROJECT_SOURCE_DIR}/windows/*.h
  ${PROJECT_SOURCE_DIR}/tools/*.cpp ${PROJECT_SOURCE_DIR}/tools/*.h
  ${PROJECT_SOURCE_DIR}/search/*.cpp ${PROJECT_SOURCE_DIR}/search/*.h
  ${PROJECT_SOURCE_DIR}/testkit/*.cpp ${PROJECT_SOURCE_DIR}/testkit/*.h)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/layers.stamp
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DWIDGET_HEADERS=${PROJECT_BINARY_DIR}/layers_widget_headers.txt
    -DSTAMP=${PROJECT_BINARY_DIR}/layers.stamp -P ${PROJECT_SOURCE_DIR}/cmake/LayerCheck.cmake
  DEPENDS ${layer_sources} ${PROJECT_SOURCE_DIR}/cmake/LayerCheck.cmake
    ${PROJECT_BINARY_DIR}/layers_widget_headers.txt
  COMMENT "Checking the layers' includes" VERBATIM)
add_custom_target(qx_layers ALL DEPENDS ${PROJECT_BINARY_DIR}/layers.stamp)
