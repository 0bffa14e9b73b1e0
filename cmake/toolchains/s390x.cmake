# 64-bit IBM Z, big-endian (long double: 113-bit significand): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ODEMO_CROSS_TRIPLE s390x-linux-gnu)
set(ODEMO_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
