# The logic subsystems from the bottom up. Each one is a static library that links the lower
# subsystems it uses (named in its CMakeLists.txt) and may include only its own headers and those
# of the subsystems it links, directly or through another one.
#
# The build enforces this with include roots: the library of a subsystem sees a folder of links
# to its own headers (build/include/<name>/<name>/*.h) and, through the libraries it links, the
# folders of the subsystems it uses; src/ itself is not on its include path. So
# `#include "companies/ResultPage.h"` from store does not compile, nor does `#include
# "store/Settings.h"` from export (which uses only base and engines), and neither does a logic
# file that includes a window header.
set(TORVANE_LAYERS base store engines harvest companies export mail update system)
set(TORVANE_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

option(TORVANE_WERROR "Treat compiler warnings in our own code as errors" ON)

# Our own targets compile with the common warnings, and fail on any of them.
function(torvane_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Makes dir hold exactly one link per header of folder.
function(torvane_header_links dir folder)
  file(MAKE_DIRECTORY ${dir})
  file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
  set(wanted)
  foreach(h ${headers})
    get_filename_component(n ${h} NAME)
    list(APPEND wanted ${n})
    set(current "")
    if(IS_SYMLINK ${dir}/${n})
      file(READ_SYMLINK ${dir}/${n} current)
    endif()
    if(NOT current STREQUAL h)
      file(REMOVE ${dir}/${n})
      file(CREATE_LINK ${h} ${dir}/${n} SYMBOLIC)
    endif()
  endforeach()
  file(GLOB present LIST_DIRECTORIES true ${dir}/*)
  foreach(p ${present})
    get_filename_component(n ${p} NAME)
    if(NOT n IN_LIST wanted)
      file(REMOVE_RECURSE ${p})
    endif()
  endforeach()
endfunction()

# The library torvane_<name> of the subsystem in the current source folder. Subsystems are added
# in the order of TORVANE_LAYERS. USES: the subsystems whose headers it includes; each must lie
# below it, so the uses never form a cycle. LINKS: third-party libraries it needs itself (never
# Qt Widgets).
function(torvane_logic_library name)
  cmake_parse_arguments(ARG "" "" "USES;LINKS" ${ARGN})
  list(FIND TORVANE_LAYERS ${name} index)
  if(index LESS 0)
    message(FATAL_ERROR "${name} is not a subsystem of TORVANE_LAYERS")
  endif()
  get_property(below GLOBAL PROPERTY TORVANE_TOP_LAYER)
  if(below)
    list(FIND TORVANE_LAYERS ${below} below_index)
    if(NOT below_index LESS index)
      message(FATAL_ERROR "subsystem ${name} is added after ${below}, which lies above it")
    endif()
  endif()
  set(uses)
  foreach(used ${ARG_USES})
    list(FIND TORVANE_LAYERS ${used} used_index)
    if(used_index LESS 0 OR NOT used_index LESS index)
      message(FATAL_ERROR "subsystem ${name} may use only subsystems below it, not ${used}")
    endif()
    if(NOT TARGET torvane_${used})
      message(FATAL_ERROR "subsystem ${name} uses ${used}, which has no library")
    endif()
    list(APPEND uses torvane_${used})
  endforeach()
  foreach(lib ${ARG_LINKS})
    if(lib MATCHES "Widgets|Gui")
      message(FATAL_ERROR "logic library ${name} may not link ${lib}")
    endif()
  endforeach()

  set(root ${TORVANE_INCLUDE_ROOT}/${name})
  torvane_header_links(${root}/${name} ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(torvane_${name} STATIC ${sources})
  target_include_directories(torvane_${name} PUBLIC ${root})
  target_link_libraries(torvane_${name} PUBLIC ${uses} ${ARG_LINKS})
  torvane_strict_warnings(torvane_${name})
  set_property(GLOBAL PROPERTY TORVANE_TOP_LAYER ${name})
  set_property(GLOBAL APPEND PROPERTY TORVANE_LOGIC_LIBRARIES torvane_${name})
endfunction()
