# 32-bit Windows build; ctest runs its programs under 64-bit Wine in its
# WoW64 mode, which needs Wine's 32-bit Windows DLLs (doc/windows.md).
set(PIXQUILL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
