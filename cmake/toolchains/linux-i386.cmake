# 32-bit x86 Linux build (the ILP32 data model): the build machine's g++ with
# -m32, every program linked statically and run under qemu's user-mode
# emulation, so that no 32-bit library and no kernel support for 32-bit code
# is needed at run time.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_COMPILER gcc)
# The kernel's <asm/...> headers are shared by both word sizes; Debian puts
# them where only the 64-bit search path looks (gcc-multilib adds a link to
# them, but conflicts with every cross compiler, the s390x one included).
set(CMAKE_CXX_FLAGS_INIT "-m32 -idirafter /usr/include/x86_64-linux-gnu")
set(CMAKE_C_FLAGS_INIT "-m32 -idirafter /usr/include/x86_64-linux-gnu")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static")

include(${CMAKE_CURRENT_LIST_DIR}/linux-qemu.cmake)
