# Running the cross-built Windows test programs under wine.
#
# The toolchain files (cmake/toolchain-mingw32.cmake, -mingw64.cmake) make
# scripts/wine-run.sh the emulator that ctest puts in front of every test
# program, with a wine prefix of this build tree's own and the width of its
# programs (win32 or win64). Starting wine from scratch for each program
# costs seconds, so a test run keeps one wineserver up for its whole length:
#
#   cmake --build build/win64 --target wine-start
#   ctest --test-dir build/win64 --output-on-failure
#   cmake --build build/win64 --target wine-stop
#
# (scripts/test.sh does the same). Without the server the tests still pass,
# only slower.
if(NOT (WIN32 AND CMAKE_CROSSCOMPILING))
    return()
endif()

# The prefix and the architecture are the ones the emulator was given.
function(orvek_emulator_option option variable)
    set(value "")
    list(FIND CMAKE_CROSSCOMPILING_EMULATOR ${option} at)
    if(at GREATER_EQUAL 0)
        math(EXPR at "${at} + 1")
        list(GET CMAKE_CROSSCOMPILING_EMULATOR ${at} value)
    endif()
    set(${variable} "${value}" PARENT_SCOPE)
endfunction()
orvek_emulator_option(--prefix ORVEK_WINEPREFIX)
orvek_emulator_option(--arch ORVEK_WINEARCH)
if(ORVEK_WINEPREFIX STREQUAL "" OR ORVEK_WINEARCH STREQUAL "")
    message(STATUS "Wine: the emulator is not scripts/wine-run.sh; no wine-start/wine-stop targets")
    return()
endif()

find_program(ORVEK_WINE wine)
find_program(ORVEK_WINESERVER wineserver)
if(NOT ORVEK_WINE OR NOT ORVEK_WINESERVER)
    message(WARNING "wine or wineserver not found: the Windows test programs build, but ctest "
                    "cannot run them (scripts/setup.sh installs wine, wine32 and wine64)")
endif()
message(STATUS "Wine prefix of the tests: ${ORVEK_WINEPREFIX} (${ORVEK_WINEARCH})")

add_custom_target(wine-start
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine-server.sh start ${ORVEK_WINEPREFIX} ${ORVEK_WINEARCH}
    COMMENT "Starting the wineserver of ${ORVEK_WINEPREFIX}"
    USES_TERMINAL VERBATIM)
add_custom_target(wine-stop
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine-server.sh stop ${ORVEK_WINEPREFIX}
    COMMENT "Stopping the wineserver of ${ORVEK_WINEPREFIX}"
    USES_TERMINAL VERBATIM)
