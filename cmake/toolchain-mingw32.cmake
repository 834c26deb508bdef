# Cross build of orvek.dll and its test programs for 32-bit Windows with
# mingw-w64, run under 32-bit wine.
#
#   cmake -S . -B build/win32 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ORVEK_MINGW_TRIPLET i686-w64-mingw32)
set(ORVEK_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
