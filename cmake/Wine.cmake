# Tests of a Windows cross build run under Wine through wine-run in the build
# directory (from cmake/wine-run.in), which starts Wine's server and creates
# the prefix when needed. ctest calls it once before it lists the tests: the
# first start in a new prefix takes longer than the time allowed for listing
# a test program.
#
# Included from the top-level list file before the tests; replaces
# CMAKE_CROSSCOMPILING_EMULATOR with wine-run when that names Wine.
if(NOT (CMAKE_CROSSCOMPILING AND WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine[^/]*$"))
  return()
endif()

set(PIXQUILL_WINE ${CMAKE_CROSSCOMPILING_EMULATOR})
set(PIXQUILL_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(PIXQUILL_WINE_WOW64 1)
else()
  set(PIXQUILL_WINE_WOW64 0)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)

file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/wine-start.cmake @ONLY CONTENT [[
# Read by ctest before it lists the tests: starts Wine for them.
execute_process(COMMAND "@CMAKE_CROSSCOMPILING_EMULATOR@"
  INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Wine cannot run the tests of this build (${status}): ${error}")
endif()
]])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_BINARY_DIR}/wine-start.cmake)
