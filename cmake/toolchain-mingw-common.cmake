# What the two Windows toolchain files share; each sets ORVEK_MINGW_TRIPLET,
# CMAKE_SYSTEM_PROCESSOR and ORVEK_WINE_ARCH first and then includes this.
# The posix thread model is the one that gives std::mutex and std::thread,
# which GoogleTest needs; the win32 model does not build it.
set(CMAKE_SYSTEM_NAME Windows)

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
# tree's own and of the target's width (see cmake/Wine.cmake and
# scripts/wine-run.sh).
get_filename_component(ORVEK_SCRIPTS_DIR ${CMAKE_CURRENT_LIST_DIR}/../scripts ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${ORVEK_SCRIPTS_DIR}/wine-run.sh
    --arch ${ORVEK_WINE_ARCH} --prefix ${CMAKE_BINARY_DIR}/wine)
