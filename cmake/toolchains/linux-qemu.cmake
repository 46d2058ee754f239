# Shared part of the Linux cross toolchains whose programs run under qemu's
# user-mode emulation (Debian's qemu-user): qemu-<arch> starts a static
# program of another architecture as an ordinary process. The including file
# sets the compilers and CMAKE_SYSTEM_PROCESSOR first.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  string(REGEX REPLACE "^i.86$" "i386" qemu_arch "${CMAKE_SYSTEM_PROCESSOR}")
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${qemu_arch})
endif()
