# 64-bit Windows build; ctest runs its programs under 64-bit Wine.
set(PIXQUILL_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
