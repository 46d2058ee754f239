# The end-to-end harness, a build-machine program: it starts the program
# under test per case in a fresh directory. Included by tests/ and, in a
# cross build, by the host-tools project; the includer names the default
# programs with PIXQUILL_DEFAULT_EXE and QUILLPIX_DEFAULT_EXE.
cmake_path(SET pixquill_root NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/..")
# The version the programs answer to --version: the project's, which the
# host-tools project of a cross build receives as PIXQUILL_VERSION.
if(NOT PIXQUILL_VERSION)
  set(PIXQUILL_VERSION ${PROJECT_VERSION})
endif()

# e2e_table(<target> <source>): a table of cases (tests/e2e_harness.h) as a
# program of its own.
function(e2e_table target source)
  add_executable(${target} ${source})
  target_include_directories(${target} PRIVATE ${pixquill_root})
  target_link_libraries(${target} PRIVATE pixquill_warnings GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    PIXQUILL_CV_HTML="${pixquill_root}/notice/cv.html"
    PIXQUILL_VERSION="${PIXQUILL_VERSION}"
    PIXQUILL_SAMPLES="${pixquill_root}/samples")
endfunction()

e2e_table(e2e_test ${CMAKE_CURRENT_LIST_DIR}/e2e_test.cpp)
e2e_table(quillpix_e2e_test ${CMAKE_CURRENT_LIST_DIR}/quillpix_e2e_test.cpp)
e2e_table(pixconvert_e2e_test ${CMAKE_CURRENT_LIST_DIR}/pixconvert_e2e_test.cpp)
