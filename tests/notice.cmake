# Unit tests of the notice module (expansion core, coder, publishing).
unit_test(notice_test pixquill_notice document_encode_lib)
target_compile_definitions(notice_test PRIVATE
  PIXQUILL_CV_HTML="${PROJECT_SOURCE_DIR}/notice/cv.html")
# The command tests run the coder program itself. The coder a cross build
# runs is the build machine's copy, which a test running on the target
# cannot start: the native build tests the command.
if(NOT CMAKE_CROSSCOMPILING)
  target_compile_definitions(notice_test PRIVATE
    DOCUMENT_ENCODE="$<TARGET_FILE:document_encode>")
  add_dependencies(notice_test document_encode)
endif()
