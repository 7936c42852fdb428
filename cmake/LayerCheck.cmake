# The layers, checked on every build: cmake -DSOURCE_DIR=... -DWIDGET_HEADERS=file -DSTAMP=file -P LayerCheck.cmake
# Dependencies point one way (pages -> engines -> frame/lib -> platform); a widget library is one
# in a ui/ folder, or the frame and the program above them. The headless build shows only that an
# engine links no widget library; an include of a widget header by its module path
# (<QtWidgets/QPushButton>) compiles there, so the includes themselves are read here.
#
# A widget-free file includes nothing from a ui/ folder either (the widget-free models of the
# controls live in platform/model).
#
# WIDGET_HEADERS names a file with one header name a line: every header of Qt's widget modules
# that no widget-free module has as well.

cmake_minimum_required(VERSION 3.25)
set(top_folders platform frame browsers windows tools search testkit tests bench scripts)
# What each widget-free folder may include of the project (a folder's own files always).
set(allowed_platform platform/)
set(allowed_framelib platform/ frame/lib/)
set(allowed_browsers platform/ frame/lib/ browsers/)
set(allowed_tools platform/ frame/lib/ tools/)
set(allowed_windows platform/ frame/lib/ tools/ windows/)
set(allowed_search platform/ frame/lib/ tools/ windows/ browsers/ search/)
set(allowed_testkit platform/ testkit/)

file(STRINGS "${WIDGET_HEADERS}" widget_headers)
set(faults)

# The layer of a file relative to SOURCE_DIR: sets `layer` (empty: not checked) and `ui`.
macro(layer_of rel)
  set(layer "")
  set(ui FALSE)
  if(rel MATCHES "(^|/)ui/")
    set(ui TRUE)
  endif()
  if(rel MATCHES "^platform/")
    set(layer platform)
  elseif(rel MATCHES "^frame/lib/")
    set(layer framelib)
  elseif(rel MATCHES "^frame/")
    set(layer frame)
    set(ui TRUE)
  elseif(rel MATCHES "^(browsers|windows|tools|search|testkit)/")
    set(layer ${CMAKE_MATCH_1})
  endif()
endmacro()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
  ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.h
  ${SOURCE_DIR}/frame/*.cpp ${SOURCE_DIR}/frame/*.h
  ${SOURCE_DIR}/browsers/*.cpp ${SOURCE_DIR}/browsers/*.h
  ${SOURCE_DIR}/windows/*.cpp ${SOURCE_DIR}/windows/*.h
  ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tools/*.h
  ${SOURCE_DIR}/search/*.cpp ${SOURCE_DIR}/search/*.h
  ${SOURCE_DIR}/testkit/*.cpp ${SOURCE_DIR}/testkit/*.h)

foreach(rel IN LISTS sources)
  layer_of("${rel}")
  if(NOT layer)
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${rel}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(header "${CMAKE_MATCH_1}")
      if(NOT ui)
        # Both forms: <QPushButton> and <QtWidgets/QPushButton> (and <QtWidgets> itself).
        set(name "${header}")
        if(header MATCHES "^(QtWidgets|QtSvgWidgets|QtOpenGLWidgets|QtPrintSupport)(/|$)")
          set(name "")
        endif()
        string(REGEX REPLACE "^Qt[A-Za-z]+/" "" base "${header}")
        if(NOT name OR base IN_LIST widget_headers)
          list(APPEND faults "${rel}: widget header <${header}> in a widget-free file")
        endif()
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(header "${CMAKE_MATCH_1}")
      if(header MATCHES "(^|/)\\.\\.(/|$)")
        list(APPEND faults "${rel}: \"${header}\" climbs out of its folder")
        continue()
      endif()
      # Only paths from the project's root are checked; a bare name is the folder's own file.
      if(NOT header MATCHES "^([a-z]+)/")
        continue()
      endif()
      if(NOT CMAKE_MATCH_1 IN_LIST top_folders)
        continue()
      endif()
      if(layer STREQUAL "frame")
        if(header MATCHES "^(tests|bench|scripts|testkit)/")
          list(APPEND faults "${rel}: \"${header}\": the program includes no test code")
        endif()
        continue()
      endif()
      set(ok FALSE)
      foreach(prefix IN LISTS allowed_${layer})
        string(LENGTH "${prefix}" n)
        string(SUBSTRING "${header}" 0 ${n} head)
        if(head STREQUAL prefix)
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        list(APPEND faults "${rel}: \"${header}\" lies above or beside its layer (${layer})")
      elseif(NOT ui AND header MATCHES "(^|/)ui/")
        list(APPEND faults "${rel}: \"${header}\": a widget-free file includes a widget folder")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Layer check: ${count} include(s) against the layers:\n  ${text}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
