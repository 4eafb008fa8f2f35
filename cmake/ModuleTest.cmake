# ModuleTest.cmake: register moduletest scripts as CTest tests.
#
#   moduletest_add_script(<name> SCRIPT <file> [STATUS <status>] [ARGS <arg>...]
#                         [HTML] [JUNIT] [LENIENT] [PROGRAM <moduletest>])
#
# runs
#
#   moduletest -in <script> <args> [-html report.html] [-junit junit.xml -junit-suite <name>] [-strict]
#
# in a scratch copy of the script's folder that sees the folders around it
# as the script's own folder does, up to the top of the source tree
# (CMAKE_SOURCE_DIR): an include that works when the script is run by hand
# in its folder, such as <inc file="../shared/x.xml"/>, works here too. The
# test passes when the exit status is <status> (default 0). The script is
# always run: ARGS come after it (a bare file name there is one more script
# of the same run). -strict, which makes every warning about the script a
# failure, is given unless the call says LENIENT; a LENIENT test that passes
# with warnings shows them on its output (ctest -V). HTML writes the run's
# HTML report and JUNIT its JUnit XML file (one testsuite named <name>)
# beside its log, in the test's folder
#
#   <build folder of the calling CMakeLists.txt>/script_runs/<name as a C identifier>/<script's folder below the source top>/
#
# (a script outside the source tree: .../<name as a C identifier>/<script's
# folder name>/), which holds out.xml, report.html and junit.xml after the
# run (a test that fails names the folder in its output: ctest
# --output-on-failure).
#
# When the script's folder holds an expected/ folder, standard output,
# standard error and every file named there (the log, say expected/out.xml)
# are compared byte for byte too, and expected/status gives the status (a
# STATUS beside it must agree; with neither, 0); an `args` file there
# replaces the whole command line (see run_script_case.sh).
#
# PROGRAM defaults to the imported target moduletest::moduletest, which
# find_package(moduletest CONFIG REQUIRED) gives (and which the moduletest
# build itself defines). Tests are only registered after enable_testing().
set(MODULETEST_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(moduletest_add_script name)
  cmake_parse_arguments(ARG "HTML;JUNIT;LENIENT" "SCRIPT;STATUS;PROGRAM" "ARGS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "moduletest_add_script(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS} "
                        "(arguments for the program go after ARGS)")
  endif()
  if(NOT ARG_SCRIPT)
    message(FATAL_ERROR "moduletest_add_script(${name}): SCRIPT is required")
  endif()
  get_filename_component(script ${ARG_SCRIPT} ABSOLUTE)
  get_filename_component(folder ${script} DIRECTORY)
  get_filename_component(script_name ${script} NAME)
  set(status_option)
  if(DEFINED ARG_STATUS)
    if(NOT ARG_STATUS MATCHES "^[0-9]+$")
      message(FATAL_ERROR "moduletest_add_script(${name}): STATUS ${ARG_STATUS} is no exit status (0 or 1)")
    endif()
    set(status_option --status ${ARG_STATUS})
  endif()
  if(NOT ARG_PROGRAM)
    if(TARGET moduletest::moduletest)
      set(ARG_PROGRAM $<TARGET_FILE:moduletest::moduletest>)
    else()
      message(FATAL_ERROR "moduletest_add_script(${name}): no moduletest program; call "
                          "find_package(moduletest CONFIG REQUIRED) first, or give PROGRAM")
    endif()
  endif()
  set(run_args -in ${script_name} ${ARG_ARGS})
  if(ARG_HTML)
    list(APPEND run_args -html report.html)
  endif()
  if(ARG_JUNIT)
    list(APPEND run_args -junit junit.xml -junit-suite ${name})
  endif()
  if(NOT ARG_LENIENT)
    list(APPEND run_args -strict)
  endif()
  string(MAKE_C_IDENTIFIER ${name} work)
  add_test(NAME ${name}
    COMMAND bash ${MODULETEST_CMAKE_DIR}/run_script_case.sh --top ${CMAKE_SOURCE_DIR} ${status_option}
            ${ARG_PROGRAM} ${folder} ${CMAKE_CURRENT_BINARY_DIR}/script_runs/${work} ${run_args})
endfunction()
