# The CV page coder, a build-machine program: a library the unit tests reach
# and the command the build runs over cv.html. Included by notice/ and, in a
# cross build, by the host-tools project that builds it for the build machine.
cmake_path(SET pixquill_root NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../..")

add_library(document_encode_lib STATIC
  ${CMAKE_CURRENT_LIST_DIR}/document_encode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_source.cpp)
target_include_directories(document_encode_lib PUBLIC ${pixquill_root})
target_link_libraries(document_encode_lib PRIVATE pixquill_warnings)
# The coder is slow unoptimised, and every build runs it.
target_compile_options(document_encode_lib PRIVATE
  $<$<AND:$<CONFIG:Debug>,$<CXX_COMPILER_ID:GNU,Clang>>:-O2>)

add_executable(document_encode ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(document_encode PRIVATE document_encode_lib pixquill_warnings)
pixquill_windows_program(document_encode)
