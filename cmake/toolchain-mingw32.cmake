# Cross build of orvek.dll and its test programs for 32-bit Windows with
# mingw-w64. The posix thread model is the one that gives std::mutex and
# std::thread, which GoogleTest needs; the win32 model does not build it.
#
#   cmake -S . -B build/win32 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(ORVEK_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVEK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVEK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVEK_MINGW_TRIPLET}-windres)

# Libraries and headers come from the target's roots only (zlib of the mingw
# package, libdeflate of scripts/mingw-libdeflate.sh, never the host's);
# programs are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${ORVEK_MINGW_TRIPLET} /usr/local/${ORVEK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The mingw package ships both libz.a and the import library libz.dll.a;
# the DLL must not depend on zlib1.dll, so the static archive is the one.
set(ZLIB_USE_STATIC_LIBS ON)

# ctest starts every test program through wine, in a prefix of the build
# tree's own (see cmake/Wine.cmake and scripts/wine-run.sh).
get_filename_component(ORVEK_SCRIPTS_DIR ${CMAKE_CURRENT_LIST_DIR}/../scripts ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${ORVEK_SCRIPTS_DIR}/wine-run.sh --prefix ${CMAKE_BINARY_DIR}/wine)
