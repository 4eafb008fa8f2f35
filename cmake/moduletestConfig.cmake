# The installed moduletest package, for find_package(moduletest CONFIG REQUIRED):
# the program as the imported target moduletest::moduletest (test.xsl lies
# beside it) and moduletest_add_script() from ModuleTest.cmake, which runs
# that program unless a call names another with PROGRAM.
if(NOT TARGET moduletest::moduletest)
  include(${CMAKE_CURRENT_LIST_DIR}/moduletestTargets.cmake)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/ModuleTest.cmake)
