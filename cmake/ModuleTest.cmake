# ModuleTest.cmake: register moduletest scripts as CTest tests.
#
#   moduletest_add_script(<name> SCRIPT <file> [STATUS <status>] [ARGS <arg>...]
#                         [PROGRAM <moduletest>])
#
# runs `moduletest -in <file> <args>` in a scratch copy of the script's folder
# (so its includes resolve; a folder common/ beside it is copied beside the
# copy, for includes such as ../common/x.xml) and passes when the exit status is <status>
# (default 0). When the script's folder holds an expected/ folder, standard
# output, standard error and every file named there (the log, say
# expected/out.xml) are compared byte for byte too, and expected/status gives
# the status; see run_script_case.sh. PROGRAM defaults to the moduletest
# target of this build.
set(MODULETEST_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(moduletest_add_script name)
  cmake_parse_arguments(ARG "" "SCRIPT;STATUS;PROGRAM" "ARGS" ${ARGN})
  if(NOT ARG_SCRIPT)
    message(FATAL_ERROR "moduletest_add_script(${name}): SCRIPT is required")
  endif()
  get_filename_component(script ${ARG_SCRIPT} ABSOLUTE)
  get_filename_component(folder ${script} DIRECTORY)
  get_filename_component(script_name ${script} NAME)
  if(NOT DEFINED ARG_STATUS)
    set(ARG_STATUS 0)
  endif()
  if(NOT ARG_PROGRAM)
    set(ARG_PROGRAM $<TARGET_FILE:moduletest>)
  endif()
  if(NOT ARG_ARGS)
    set(ARG_ARGS -in ${script_name})
  endif()
  string(MAKE_C_IDENTIFIER ${name} work)
  add_test(NAME ${name}
    COMMAND bash ${MODULETEST_CMAKE_DIR}/run_script_case.sh
            ${ARG_PROGRAM} ${folder} ${CMAKE_CURRENT_BINARY_DIR}/script_runs/${work} ${ARG_STATUS} ${ARG_ARGS})
endfunction()
