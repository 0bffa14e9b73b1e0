# 32-bit x86 (long double: the x87 type): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ODEMO_CROSS_TRIPLE i686-linux-gnu)
set(ODEMO_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
# Linked statically: under qemu-i386 (7.2) a program linked with Debian's
# i386 C library hangs in its first thread's start, a static one runs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
