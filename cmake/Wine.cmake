# Running the cross-built Windows test programs under wine.
#
# The toolchain file (cmake/toolchain-mingw32.cmake) makes scripts/wine-run.sh
# the emulator that ctest puts in front of every test program, with a wine
# prefix of this build tree's own. Starting wine from scratch for each program
# costs seconds, so a test run keeps one wineserver up for its whole length:
#
#   cmake --build build/win32 --target wine-start
#   ctest --test-dir build/win32 --output-on-failure
#   cmake --build build/win32 --target wine-stop
#
# (scripts/test.sh does the same). Without the server the tests still pass,
# only slower.
if(NOT (WIN32 AND CMAKE_CROSSCOMPILING))
    return()
endif()

# The prefix is the one the emulator was given.
set(ORVEK_WINEPREFIX "")
list(FIND CMAKE_CROSSCOMPILING_EMULATOR --prefix ORVEK_WINE_PREFIX_AT)
if(ORVEK_WINE_PREFIX_AT GREATER_EQUAL 0)
    math(EXPR ORVEK_WINE_PREFIX_AT "${ORVEK_WINE_PREFIX_AT} + 1")
    list(GET CMAKE_CROSSCOMPILING_EMULATOR ${ORVEK_WINE_PREFIX_AT} ORVEK_WINEPREFIX)
endif()
if(ORVEK_WINEPREFIX STREQUAL "")
    message(STATUS "Wine: the emulator is not scripts/wine-run.sh; no wine-start/wine-stop targets")
    return()
endif()

find_program(ORVEK_WINE wine)
find_program(ORVEK_WINESERVER wineserver)
if(NOT ORVEK_WINE OR NOT ORVEK_WINESERVER)
    message(WARNING "wine or wineserver not found: the Windows test programs build, but ctest "
                    "cannot run them (scripts/setup.sh installs wine and wine32)")
endif()
message(STATUS "Wine prefix of the tests: ${ORVEK_WINEPREFIX}")

add_custom_target(wine-start
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine-server.sh start ${ORVEK_WINEPREFIX}
    COMMENT "Starting the wineserver of ${ORVEK_WINEPREFIX}"
    USES_TERMINAL VERBATIM)
add_custom_target(wine-stop
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine-server.sh stop ${ORVEK_WINEPREFIX}
    COMMENT "Stopping the wineserver of ${ORVEK_WINEPREFIX}"
    USES_TERMINAL VERBATIM)
