# 64-bit RISC-V (long double: 113-bit significand): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/riscv64.cmake
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(ODEMO_CROSS_TRIPLE riscv64-linux-gnu)
set(ODEMO_CROSS_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
