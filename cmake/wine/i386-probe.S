# The smallest 32-bit x86 Linux program: it exits with status 0 through the
# 32-bit system call gate. A kernel built or booted without support for
# 32-bit code refuses to start it (or kills it at its first system call);
# Wine's WoW64 mode needs that same support. Assembled by cmake/Wine.cmake
# with the build machine's compiler; it needs no 32-bit library.
        .text
        .globl _start
_start:
        movl    $1, %eax        # exit
        xorl    %ebx, %ebx      # status 0
        int     $0x80
