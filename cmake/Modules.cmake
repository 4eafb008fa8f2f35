# Modules.cmake: how this tree builds its libraries, its modules under test
# and the programs made of them.
#
#   moduletest_library(<name> [DEPENDS <lib>...])
#       A static library of the .cpp files of the calling folder (main.cpp
#       left out), with the repository root on its include path.
#
#   moduletest_module(<name> [DOUBLES <folder>] [DEPENDS <lib>...]
#                     [BUILTIN <class> <header> ...] [LIVE <class> <header>])
#       Called in a module's own folder: the module under test is the .cpp
#       files of that folder, its doubles and driver those of DOUBLES
#       (default: the subfolder doubles/). Builds two libraries:
#         mt_<name>          the module. It links only mt_module_seam, so its
#                            include path holds nothing but interfaces/,
#                            crypto/, diagnostics/ and its own headers (as
#                            "<name>/<header>.h"): including an engine or
#                            double header does not compile.
#         mt_<name>_doubles  the doubles and the driver, which see the whole
#                            tree; they link the module, the check protocol,
#                            the engine and the data language, and DEPENDS.
#       BUILTIN names the module's built-in objects (class, header), in the
#       order they are constructed. LIVE names the module's real platform for
#       live runs (a live_platform, live/live_platform.h), when it has one.
#       Every module so declared is part of the programs that
#       moduletest_link_modules() makes afterwards.
#
#   moduletest_link_modules(<target> [MODULES <name>...])
#       Links <target> with the modules named (without MODULES: every module
#       declared so far) and gives it two generated headers:
#       builtin_objects.h, `builtin_objects`, the set of the built-in objects
#       (test_watch first, then each module's, in the order the modules were
#       declared), and live_platforms.h, the modules' real platforms
#       (`live_platform_count`, `make_live_platforms`).
#
#   moduletest_program(<target> [MODULES <name>...] [STARTUP_ORDER])
#       The program: main/main.cpp with moduletest_link_modules(); live runs
#       when a module of it has a real platform. STARTUP_ORDER places the
#       functions a small run executes together, in an order the build traces
#       (moduletest_startup_order, below).
#
#   moduletest_libraries(<variable>)
#       Sets <variable> to every library of the tree (the modules declared so
#       far, their doubles and the core), for programs such as the unit tests.

set(MODULETEST_CORE_LIBRARIES mt_check mt_engine mt_report mt_testdata mt_xml mt_crypto)

function(moduletest_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    if(ARG_DEPENDS)
      target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
    endif()
  else()
    # A folder whose sources are still to come: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    if(ARG_DEPENDS)
      target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    endif()
  endif()
endfunction()

# (Re)makes `link` a symbolic link to `target`. An old link is removed as a
# link; what it points to is never touched.
function(moduletest_link target link)
  if(IS_SYMLINK ${link})
    file(REMOVE ${link})
  endif()
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
endfunction()

# The seam of every module: a folder of the build tree that shows only
# interfaces/, crypto/ and diagnostics/ of the source tree. The diagnostics
# are the engine's and crypto/ is mt_crypto: both are linked, never included.
set(MODULETEST_SEAM_VIEW ${CMAKE_BINARY_DIR}/module_seam)
file(MAKE_DIRECTORY ${MODULETEST_SEAM_VIEW})
foreach(folder interfaces crypto diagnostics)
  moduletest_link(${PROJECT_SOURCE_DIR}/${folder} ${MODULETEST_SEAM_VIEW}/${folder})
endforeach()
add_library(mt_module_seam INTERFACE)
target_include_directories(mt_module_seam INTERFACE ${MODULETEST_SEAM_VIEW})
target_link_libraries(mt_module_seam INTERFACE $<LINK_ONLY:mt_engine> $<LINK_ONLY:mt_crypto>)

function(moduletest_module name)
  cmake_parse_arguments(ARG "" "DOUBLES" "DEPENDS;BUILTIN;LIVE" ${ARGN})
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT ARG_DOUBLES)
    set(ARG_DOUBLES doubles)
  endif()
  get_filename_component(doubles ${ARG_DOUBLES} ABSOLUTE BASE_DIR ${folder})

  # The module's own headers, each linked one by one into <view>/<name>/, so
  # that no other file of its folder (its doubles above all) is reachable.
  set(view ${CMAKE_BINARY_DIR}/module_headers/${name})
  file(GLOB old_links ${view}/${name}/*)
  foreach(link ${old_links})
    file(REMOVE ${link})
  endforeach()
  file(MAKE_DIRECTORY ${view}/${name})
  file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
  foreach(header ${headers})
    get_filename_component(header_name ${header} NAME)
    moduletest_link(${header} ${view}/${name}/${header_name})
  endforeach()

  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  add_library(mt_${name} STATIC ${sources})
  target_include_directories(mt_${name} PUBLIC ${view})
  target_link_libraries(mt_${name} PRIVATE mt_module_seam)

  file(GLOB double_sources CONFIGURE_DEPENDS ${doubles}/*.cpp)
  add_library(mt_${name}_doubles STATIC ${double_sources})
  target_include_directories(mt_${name}_doubles PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(mt_${name}_doubles PUBLIC mt_${name} ${ARG_DEPENDS} ${MODULETEST_CORE_LIBRARIES})
  # What the module gets from its services without an object (factories such
  # as IFcgi::Create, the function GetRandom) its doubles define: whatever
  # links the module links them after it.
  target_link_libraries(mt_${name} INTERFACE $<LINK_ONLY:mt_${name}_doubles>)

  list(LENGTH ARG_BUILTIN n)
  math(EXPR odd "${n} % 2")
  if(odd)
    message(FATAL_ERROR "moduletest_module(${name}): BUILTIN takes pairs of a class and its header")
  endif()
  list(LENGTH ARG_LIVE n)
  if(NOT n EQUAL 0 AND NOT n EQUAL 2)
    message(FATAL_ERROR "moduletest_module(${name}): LIVE takes the class of the real platform and its header")
  endif()
  set_property(GLOBAL APPEND PROPERTY MODULETEST_MODULES ${name})
  set_property(GLOBAL PROPERTY MODULETEST_FOLDER_${name} ${folder})
  set_property(GLOBAL PROPERTY MODULETEST_BUILTIN_${name} ${ARG_BUILTIN})
  set_property(GLOBAL PROPERTY MODULETEST_LIVE_${name} ${ARG_LIVE})
endfunction()

function(moduletest_libraries variable)
  get_property(modules GLOBAL PROPERTY MODULETEST_MODULES)
  set(libraries)
  foreach(module ${modules})
    list(APPEND libraries mt_${module}_doubles mt_${module})
  endforeach()
  set(${variable} ${libraries} ${MODULETEST_CORE_LIBRARIES} PARENT_SCOPE)
endfunction()

function(moduletest_link_modules target)
  cmake_parse_arguments(ARG "HEADERS_ONLY" "" "MODULES" ${ARGN})
  get_property(declared GLOBAL PROPERTY MODULETEST_MODULES)
  if(ARG_MODULES)
    foreach(module ${ARG_MODULES})
      if(NOT module IN_LIST declared)
        message(FATAL_ERROR "moduletest_link_modules(${target}): no module ${module} is declared (moduletest_module)")
      endif()
    endforeach()
    # In the order they were declared, whatever the order named.
    set(modules)
    foreach(module ${declared})
      if(module IN_LIST ARG_MODULES)
        list(APPEND modules ${module})
      endif()
    endforeach()
  else()
    set(modules ${declared})
  endif()
  set(includes "#include \"engine/test_watch.h\"\n")
  set(classes test_watch)
  set(live_includes)
  set(live_classes)
  set(libraries)
  foreach(module ${modules})
    list(APPEND libraries mt_${module}_doubles mt_${module})
    get_property(builtin GLOBAL PROPERTY MODULETEST_BUILTIN_${module})
    while(builtin)
      list(POP_FRONT builtin class header)
      string(APPEND includes "#include \"${header}\"\n")
      list(APPEND classes ${class})
    endwhile()
    get_property(live GLOBAL PROPERTY MODULETEST_LIVE_${module})
    if(live)
      list(POP_FRONT live class header)
      string(APPEND live_includes "#include \"${header}\"\n")
      list(APPEND live_classes "new ${class}()")
    endif()
  endforeach()
  list(JOIN classes ", " class_list)
  list(LENGTH live_classes live_count)
  list(JOIN live_classes ", " live_list)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_builtin)
  file(GENERATE OUTPUT ${generated}/builtin_objects.h CONTENT
"// The built-in objects of ${target}, in the order they are constructed:
// written by moduletest_link_modules() (cmake/Modules.cmake) from the modules
// the program is built with. Do not edit.
#pragma once

#include \"engine/object_set.h\"
${includes}
using builtin_objects = object_set<${class_list}>;
")
  file(GENERATE OUTPUT ${generated}/live_platforms.h CONTENT
"// The real platforms of ${target}'s modules for live runs: written by
// moduletest_link_modules() (cmake/Modules.cmake) from the modules the
// program is built with. Do not edit.
#pragma once

#include <cstddef>
#include <vector>

#include \"live/live_platform.h\"
${live_includes}
constexpr size_t live_platform_count = ${live_count};

// Made only for a live run; they live to the end of the process.
inline std::vector<live_platform*> make_live_platforms() { return {${live_list}}; }
")
  target_include_directories(${target} PRIVATE ${generated})
  # HEADERS_ONLY (for main.cpp compiled once for several programs): the
  # libraries are left to the programs, so that compiling it waits for none.
  if(ARG_HEADERS_ONLY)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    set_property(TARGET ${target} PROPERTY MODULETEST_LINKS ${libraries} ${MODULETEST_CORE_LIBRARIES})
    if(live_count GREATER 0)
      set_property(TARGET ${target} APPEND PROPERTY MODULETEST_LINKS mt_live)
    endif()
    return()
  endif()
  target_link_libraries(${target} PRIVATE ${libraries} ${MODULETEST_CORE_LIBRARIES})
  if(live_count GREATER 0)
    target_link_libraries(${target} PRIVATE mt_live)
  endif()
endfunction()

function(moduletest_program target)
  cmake_parse_arguments(ARG "STARTUP_ORDER" "" "" ${ARGN})
  # main.cpp once for both programs below, with the generated headers.
  add_library(${target}_main OBJECT ${PROJECT_SOURCE_DIR}/main/main.cpp)
  moduletest_link_modules(${target}_main HEADERS_ONLY ${ARG_UNPARSED_ARGUMENTS})
  add_executable(${target})
  moduletest_link_program(${target} ${target}_main)
  if(ARG_STARTUP_ORDER AND MODULETEST_LINK_STATIC)
    moduletest_startup_order(${target})
  endif()
endfunction()

# Links the program `target` from the object library `main` (its main.cpp
# with the modules' libraries).
function(moduletest_link_program target main)
  # main.cpp, the modules it was compiled for (moduletest_link_modules), the
  # command line and the reports (main/).
  get_property(links TARGET ${main} PROPERTY MODULETEST_LINKS)
  target_link_libraries(${target} PRIVATE ${main} ${links} mt_main)
  # Linked statically, the program starts in about the time of any minimal
  # process: there are no shared libraries to load and relocate, which is
  # most of what a small run costs otherwise (BENCHMARKS.md). The sanitizers
  # need their shared runtime, and valgrind can only watch the heap of a
  # dynamic program: configure with -DMODULETEST_STATIC=OFF for valgrind.
  if(MODULETEST_LINK_STATIC)
    target_link_options(${target} PRIVATE -static)
    # Live runs look names up (getaddrinfo) and OpenSSL can load modules, so
    # glibc notes at link time that a static program needs the same glibc's
    # NSS modules at run time; the README says so once, and the link passes
    # every other message on (cmake/static_link_notes.sh).
    set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK "sh ${PROJECT_SOURCE_DIR}/cmake/static_link_notes.sh")
  endif()
endfunction()

# The functions a small run executes, placed together at the start of the
# program's code in the order the run reaches them: a small run then faults
# about a dozen pages of code in fewer, which in a virtual machine is a
# measurable part of its time (BENCHMARKS.md, start-up). The build writes
# the order: it links the same program without one (<target>_unordered),
# traces a small run of it (cmake/startup_order.sh, with valgrind) and links
# <target> with what the trace found, so the order follows the code. Only
# lld takes such an order; without lld or valgrind the program is linked as
# ever. The order moves code, it changes nothing the code does.
function(moduletest_startup_order target)
  set(order ${CMAKE_CURRENT_BINARY_DIR}/${target}_startup_order.txt)
  set(options -fuse-ld=lld -Wl,--symbol-ordering-file=${order} -Wl,--no-warn-symbol-ordering)
  if(NOT DEFINED MODULETEST_CAN_ORDER_FUNCTIONS)
    find_program(MODULETEST_VALGRIND valgrind)
    find_program(MODULETEST_NM nm)
    if(MODULETEST_VALGRIND AND MODULETEST_NM)
      include(CheckCXXSourceCompiles)
      file(WRITE ${CMAKE_BINARY_DIR}/order_check.txt "main\n")
      set(CMAKE_REQUIRED_LINK_OPTIONS -static -fuse-ld=lld -Wl,--symbol-ordering-file=${CMAKE_BINARY_DIR}/order_check.txt)
      check_cxx_source_compiles("int main() { return 0; }" MODULETEST_CAN_ORDER_FUNCTIONS)
      unset(CMAKE_REQUIRED_LINK_OPTIONS)
    else()
      set(MODULETEST_CAN_ORDER_FUNCTIONS OFF CACHE INTERNAL "valgrind or nm missing")
    endif()
    if(MODULETEST_CAN_ORDER_FUNCTIONS)
      message(STATUS "moduletest: the start-up functions of ${target} are placed together (lld, an order traced with valgrind)")
    else()
      message(STATUS "moduletest: ${target} is linked without a start-up order (it needs lld and valgrind)")
    endif()
  endif()
  if(NOT MODULETEST_CAN_ORDER_FUNCTIONS)
    return()
  endif()
  add_executable(${target}_unordered)
  moduletest_link_program(${target}_unordered ${target}_main)
  set_property(TARGET ${target}_unordered PROPERTY RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/unordered)
  # The order is written again whenever the program changes, but replaces
  # the one before only when it differs, so that an unchanged order does
  # not link the program again.
  set(stamp ${order}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/startup_order.sh $<TARGET_FILE:${target}_unordered> ${order}.new
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${order}.new ${order}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${target}_unordered ${PROJECT_SOURCE_DIR}/cmake/startup_order.sh
    COMMENT "Tracing the start-up of ${target}"
    VERBATIM)
  add_custom_target(${target}_startup_order DEPENDS ${stamp})
  add_dependencies(${target} ${target}_startup_order)
  target_link_options(${target} PRIVATE ${options})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
endfunction()
