# Tests of a Windows cross build run under Wine through wine-run in the build
# directory (from cmake/wine/wine-run.in), which starts Wine's server and
# creates the prefix when needed. ctest calls it once before it lists the
# tests: the first start in a new prefix takes longer than the time allowed
# for listing a test program, and a 32-bit build learns there whether this
# machine can run its programs at all.
#
# Included from the top-level list file before the tests; replaces
# CMAKE_CROSSCOMPILING_EMULATOR with wine-run when that names Wine, and sets
# PIXQUILL_WINE_WOW64 for a 32-bit build (tests/CMakeLists.txt reads it).
if(NOT (CMAKE_CROSSCOMPILING AND WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine[^/]*$"))
  return()
endif()

set(PIXQUILL_WINE ${CMAKE_CROSSCOMPILING_EMULATOR})
set(PIXQUILL_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
set(PIXQUILL_WINE_I386_PROBE "")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(PIXQUILL_WINE_WOW64 1)
  # 64-bit Wine runs a 32-bit program in its WoW64 mode, which needs the
  # kernel's support for 32-bit code; some machines of the same distribution
  # have it and some do not. A 32-bit Linux program of one system call tells
  # which (wine-run.in says how the answer is used).
  find_program(PIXQUILL_BUILD_CC NAMES cc gcc clang REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(PIXQUILL_WINE_I386_PROBE ${PROJECT_BINARY_DIR}/i386-probe)
  execute_process(
    COMMAND ${PIXQUILL_BUILD_CC} -m32 -nostdlib -static -Wa,--noexecstack
            -o ${PIXQUILL_WINE_I386_PROBE} ${CMAKE_CURRENT_LIST_DIR}/wine/i386-probe.S
    RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "The build machine's ${PIXQUILL_BUILD_CC} cannot assemble a 32-bit x86 program: ${error}")
  endif()
else()
  set(PIXQUILL_WINE_WOW64 0)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine/wine-run.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)

# wine-run answers 77 when this machine cannot run the build's 32-bit
# programs: the tests then report themselves as skipped (SKIP_RETURN_CODE,
# tests/CMakeLists.txt) and the reason is printed here, once, before them.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/wine-start.cmake @ONLY CONTENT [[
# Read by ctest before it lists the tests: starts Wine for them.
execute_process(COMMAND "@CMAKE_CROSSCOMPILING_EMULATOR@"
  INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE error RESULT_VARIABLE status)
if(status EQUAL 77)
  string(STRIP "${error}" error)
  message("${error}")
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "Wine cannot run the tests of this build (${status}): ${error}")
endif()
]])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_BINARY_DIR}/wine-start.cmake)
