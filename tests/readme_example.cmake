# The library example of README.md, built as it stands: the ```cpp block
# right after the line "<!-- library example -->" is written out, compiled
# as C++17 with warnings as errors (an ignored status is a warning) against
# this build's headers, linked with its two static libraries, and run; it
# must exit 0 having printed exactly the picture the README promises, "#."
# over ".#" (the 2 x 2 WBMP turned over). A README without the block fails
# too.
#
#   cmake -DREADME=... -DWORK_DIR=... -DCXX=... [-DCXX_FLAGS=...]
#         -DSOURCE_DIR=... -DBINARY_DIR=... -DIMAGE_LIBRARY=... -DPICTURE_LIBRARY=...
#         -P readme_example.cmake
foreach(var README WORK_DIR CXX SOURCE_DIR BINARY_DIR IMAGE_LIBRARY PICTURE_LIBRARY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "readme_example: ${var} not given")
  endif()
endforeach()

file(READ ${README} readme)
set(opening "<!-- library example -->\n```cpp\n")
string(FIND "${readme}" "${opening}" start)
if(start EQUAL -1)
  message(FATAL_ERROR "readme_example: ${README} has no ```cpp block right after \"<!-- library example -->\"")
endif()
string(LENGTH "${opening}" opening_length)
math(EXPR start "${start} + ${opening_length}")
string(SUBSTRING "${readme}" ${start} -1 rest)
string(FIND "${rest}" "\n```\n" end)
if(end EQUAL -1)
  message(FATAL_ERROR "readme_example: the library example of ${README} is not closed by ```")
endif()
string(SUBSTRING "${rest}" 0 ${end} code)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/example.cpp "${code}\n")

# A sanitizer build's libraries need the sanitizer runtime in the example.
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
execute_process(
  COMMAND ${CXX} ${cxx_flags} -std=c++17 -Wall -Wextra -Werror
    -I${SOURCE_DIR}/image/include -I${SOURCE_DIR}/picture/include -I${BINARY_DIR}/include
    ${WORK_DIR}/example.cpp ${PICTURE_LIBRARY} ${IMAGE_LIBRARY} -o ${WORK_DIR}/example
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "readme_example: the library example of ${README} does not build (${result}); "
    "the code is in ${WORK_DIR}/example.cpp")
endif()

execute_process(COMMAND ${WORK_DIR}/example WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE result OUTPUT_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "#.\n.#\n")
  message(FATAL_ERROR "readme_example: the library example exits ${result} and prints:\n${output}")
endif()
