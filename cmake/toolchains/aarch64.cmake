# 64-bit ARM (long double: 113-bit significand): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ODEMO_CROSS_TRIPLE aarch64-linux-gnu)
set(ODEMO_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
