# Cross build of orvek.dll and its test programs for 64-bit Windows with
# mingw-w64, run under 64-bit wine.
#
#   cmake -S . -B build/win64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ORVEK_MINGW_TRIPLET x86_64-w64-mingw32)
set(ORVEK_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
