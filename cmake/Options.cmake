# Every option of the build, each with its reason. Included by the project
# and by the host-tools project of a cross build (cmake/host), which is
# handed the first two.

# Warnings stop the build in CI and the test presets; a user's build with a
# newer compiler should not fail on a warning that compiler has just added.
option(PIXQUILL_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

# The tests need GoogleTest, which building the tool alone does not.
option(PIXQUILL_BUILD_TESTS "Build the unit and end-to-end tests (needs GoogleTest)" OFF)

# No GoogleTest package exists for a cross build's target: the tests then
# build it from the sources Debian's googletest package ships.
set(PIXQUILL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for a cross build")

# The benchmarks need Google Benchmark.
option(PIXQUILL_BUILD_BENCHMARKS "Build the micro-benchmarks (needs Google Benchmark)" OFF)

# The libFuzzer programs need clang and instrument the libraries for
# coverage: the fuzz preset sets it.
option(PIXQUILL_FUZZ "Build the libFuzzer targets in fuzz/ (clang; see the fuzz preset)" OFF)

# The page in web/ needs emscripten, node, npm and chromium: the web preset
# sets it.
option(PIXQUILL_WEB "Build the page in web/ (emscripten) and its browser test (see the web preset)" OFF)

# A static link spares every start the dynamic loader's symbol lookups and
# relocations, which cost more than the whole conversion of a small image,
# and lowers the peak memory (doc/performance.md has the figures). It
# applies to Release builds on Linux, where the toolchain has static
# libraries (Debian's libc6-dev and libstdc++-dev do).
option(PIXQUILL_STATIC_RELEASE "Link the Release programs statically on Linux" ON)
