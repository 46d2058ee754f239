# A cross build (the presets windows, windows-i686, linux-i386, linux-s390x
# and package-windows*) passes through, in order:
#   1. its toolchain file, cmake/toolchains/<preset's target>.cmake, and the
#      shared part that includes, mingw-w64.cmake or linux-qemu.cmake
#      (compilers, target system, static runtime, Wine or qemu as the emulator);
#   2. CMakeLists.txt, with cmake/Options.cmake and cmake/Warnings.cmake;
#   3. this file, which adds the host-tools project cmake/host/CMakeLists.txt:
#      the build machine's compiler builds notice/encode/document_encode.cmake
#      and, with tests, tests/e2e.cmake;
#   4. image/, picture/, files/, notice/ (the host's document_encode codes
#      cv.html), app/;
#   5. tests/CMakeLists.txt: GoogleTest from its sources, the unit tests run
#      under the emulator, the host's e2e_test and quillpix_e2e_test drive
#      the target's pixquill and quillpix through it.
#
# The programs that must run on the build machine come from that nested
# build. Sets PIXQUILL_HOST_DOCUMENT_ENCODE, PIXQUILL_HOST_E2E and
# PIXQUILL_HOST_QUILLPIX_E2E (and PIXQUILL_HOST_PIXCONVERT_E2E) to their paths and defines the target
# pixquill_host_tools that builds them.
include(ExternalProject)

set(host_dir ${PROJECT_BINARY_DIR}/host-tools)
set(PIXQUILL_HOST_DOCUMENT_ENCODE ${host_dir}/document_encode)
set(PIXQUILL_HOST_E2E ${host_dir}/e2e_test)
set(PIXQUILL_HOST_QUILLPIX_E2E ${host_dir}/quillpix_e2e_test)
set(PIXQUILL_HOST_PIXCONVERT_E2E ${host_dir}/pixconvert_e2e_test)

ExternalProject_Add(pixquill_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/host
  BINARY_DIR ${host_dir}
  PREFIX ${PROJECT_BINARY_DIR}/host-tools-steps
  # No toolchain file reaches the nested build: it uses the host compiler.
  CMAKE_ARGS
    -DCMAKE_BUILD_TYPE=Release
    -DPIXQUILL_WARNINGS_AS_ERRORS=${PIXQUILL_WARNINGS_AS_ERRORS}
    -DPIXQUILL_BUILD_TESTS=${PIXQUILL_BUILD_TESTS}
    -DPIXQUILL_VERSION=${PROJECT_VERSION}
  # Runs the nested build every time, so that edits to the coder or the
  # harness are picked up; an up-to-date nested build costs one ninja call.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${PIXQUILL_HOST_DOCUMENT_ENCODE} ${PIXQUILL_HOST_E2E} ${PIXQUILL_HOST_QUILLPIX_E2E}
    ${PIXQUILL_HOST_PIXCONVERT_E2E}
  INSTALL_COMMAND "")
