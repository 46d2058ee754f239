# Installs this build into a fresh prefix, then builds and runs the project
# in tests/consumer against it as C++17, the way another project would: the
# 1.3 consumer, and the 1.2 consumer and README example as they were, with
# warnings as errors, and the 1.1 consumer and README example as they were
# (deprecations allowed), which must all still build and run:
#   MODE=find_package  configured with CMake, find_package(pixquill)
#   MODE=pkg_config    compiled directly with the flags pkg-config gives
#                      for pixquill.pc (PKG_CONFIG is the program)
#
#   cmake -DMODE=... -DBUILD_DIR=... -DCONSUMER_DIR=... -DWORK_DIR=...
#         -DGENERATOR=... -DCXX=... -DCONFIG=... [-DCXX_FLAGS=...]
#         [-DPKG_CONFIG=...] -P consumer_test.cmake
foreach(var MODE BUILD_DIR CONSUMER_DIR WORK_DIR GENERATOR CXX CONFIG)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "consumer_test: ${var} not given")
  endif()
endforeach()
if(MODE STREQUAL "pkg_config" AND NOT PKG_CONFIG)
  # A label, which ctest shows, and the test's SKIP_REGULAR_EXPRESSION.
  message("<CTestLabel>skipped: no pkg-config (apt-get install pkgconf)</CTestLabel>")
  message(FATAL_ERROR "consumer_test: pkg-config not found, skipped")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(consumer_build ${WORK_DIR}/build)

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "consumer_test: ${what} failed (${result})")
  endif()
endfunction()

step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --config ${CONFIG} --prefix ${prefix})
# A sanitizer build's library needs the sanitizer runtime in the consumer.
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")

# run_all(<directory>): runs the five programs built there; the 1.1 and
# 1.2 README examples must print exactly their picture.
function(run_all dir)
  step("run" ${dir}/consumer)
  foreach(old 1_1 1_2)
    step("run ${old}" ${dir}/consumer_${old})
    execute_process(COMMAND ${dir}/readme_example_${old}
      RESULT_VARIABLE result OUTPUT_VARIABLE output)
    if(NOT result EQUAL 0 OR NOT output STREQUAL ".#\n#.\n")
      message(FATAL_ERROR "consumer_test: the ${old} README example exits ${result} and prints:\n${output}")
    endif()
  endforeach()
endfunction()

if(MODE STREQUAL "find_package")
  step("configure" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer_build} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_PREFIX_PATH=${prefix}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
  step("build" ${CMAKE_COMMAND} --build ${consumer_build} --config ${CONFIG})
  run_all(${consumer_build})
elseif(MODE STREQUAL "pkg_config")
  # The installed tree moved elsewhere as a whole: pixquill.pc names its
  # prefix relative to where it lies, so it must still lead there.
  set(moved ${WORK_DIR}/moved)
  file(RENAME ${prefix} ${moved})
  set(prefix ${moved})
  # Only the moved prefix's pixquill.pc, never one installed on the machine.
  file(GLOB_RECURSE pc_files ${prefix}/pixquill.pc)
  list(LENGTH pc_files pc_count)
  if(NOT pc_count EQUAL 1)
    message(FATAL_ERROR "consumer_test: expected one pixquill.pc under ${prefix}: ${pc_files}")
  endif()
  get_filename_component(pc_dir ${pc_files} DIRECTORY)
  # The decoder libraries it requires (libjpeg, spng, libgif) are the
  # machine's: its own search path comes after.
  execute_process(COMMAND ${PKG_CONFIG} --variable pc_path pkg-config
    OUTPUT_VARIABLE system_pc_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ENV{PKG_CONFIG_LIBDIR} "${pc_dir}:${system_pc_path}")
  unset(ENV{PKG_CONFIG_PATH})
  execute_process(COMMAND ${PKG_CONFIG} --cflags-only-I pixquill
    OUTPUT_VARIABLE pc_include OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  string(REGEX REPLACE "^-I" "" pc_include "${pc_include}")
  file(REAL_PATH "${pc_include}" pc_include)
  file(REAL_PATH "${prefix}/include" prefix_include)
  if(NOT result EQUAL 0 OR NOT pc_include STREQUAL prefix_include)
    message(FATAL_ERROR "consumer_test: pixquill.pc does not lead to the prefix it lies in: ${pc_include}")
  endif()
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs pixquill
    OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "consumer_test: pkg-config --cflags --libs pixquill failed (${result})")
  endif()
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  file(MAKE_DIRECTORY ${consumer_build})
  set(warnings -Wall -Wextra -Werror)
  step("build" ${CXX} ${cxx_flags} -std=c++17 ${warnings}
    ${CONSUMER_DIR}/main.cpp ${CONSUMER_DIR}/own_names.cpp ${pc_flags} -o ${consumer_build}/consumer)
  step("build 1.2" ${CXX} ${cxx_flags} -std=c++17 ${warnings}
    ${CONSUMER_DIR}/v1_2/main.cpp ${CONSUMER_DIR}/own_names.cpp ${pc_flags}
    -o ${consumer_build}/consumer_1_2)
  step("build 1.2 example" ${CXX} ${cxx_flags} -std=c++17 ${warnings}
    ${CONSUMER_DIR}/v1_2/readme_example.cpp ${pc_flags} -o ${consumer_build}/readme_example_1_2)
  list(APPEND warnings -Wno-error=deprecated-declarations)
  step("build 1.1" ${CXX} ${cxx_flags} -std=c++17 ${warnings}
    ${CONSUMER_DIR}/v1_1/main.cpp ${CONSUMER_DIR}/own_names.cpp ${pc_flags}
    -o ${consumer_build}/consumer_1_1)
  step("build 1.1 example" ${CXX} ${cxx_flags} -std=c++17 ${warnings}
    ${CONSUMER_DIR}/v1_1/readme_example.cpp ${pc_flags} -o ${consumer_build}/readme_example_1_1)
  run_all(${consumer_build})
else()
  message(FATAL_ERROR "consumer_test: unknown MODE '${MODE}'")
endif()

# A status left unread is a warning: with -Werror the file that ignores one
# must fail to compile, and for that reason.
execute_process(COMMAND ${CXX} ${cxx_flags} -std=c++17 -Werror -fsyntax-only -I${prefix}/include
    ${CONSUMER_DIR}/warns/ignored_status.cpp
  RESULT_VARIABLE result ERROR_VARIABLE diagnostics OUTPUT_QUIET)
if(result EQUAL 0 OR NOT diagnostics MATCHES "nodiscard|unused-result|ignoring return value")
  message(FATAL_ERROR "consumer_test: ignoring a status gave no warning (${result}): ${diagnostics}")
endif()
