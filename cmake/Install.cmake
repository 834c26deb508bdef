# What `cmake --install` puts in place: the library (orvek.dll with its
# import library, or liborvek.so), the public headers, the orvek tool, a
# CMake package (find_package(orvek) gives orvek::orvek) and a pkg-config
# file. Both descriptions are relocatable: they find the prefix from where
# they lie, so an install with --prefix elsewhere works as well.
#
# The two Windows widths both make orvek.dll, liborvek.dll.a and orvek.exe:
# the 64-bit build installs into bin64 and lib64 (its CMake package and
# pkg-config file with them), so that both widths fit one prefix and a host
# finds the library of its own width. The 32-bit build keeps bin and lib.
#
# Each file belongs to one component, which the kits (scripts/kits.sh) pack
# apart: runtime (the shared library), development (headers, import
# libraries, the package descriptions), tool (orvek, its manual page) and
# notices (README, LICENSE, THIRD-PARTY).
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CMAKE_INSTALL_BINDIR bin64 CACHE PATH "Programs and DLLs of the 64-bit Windows build")
    set(CMAKE_INSTALL_LIBDIR lib64 CACHE PATH "Import library and package files of the 64-bit Windows build")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The installed tool finds liborvek.so from where it lies ($ORIGIN/../lib),
# so that the prefix can move; set before the tool's target is made.
if(NOT WIN32)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
        set(CMAKE_INSTALL_RPATH "${CMAKE_INSTALL_FULL_LIBDIR}")
    else()
        file(RELATIVE_PATH ORVEK_BIN_TO_LIB /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
        set(CMAKE_INSTALL_RPATH "$ORIGIN/${ORVEK_BIN_TO_LIB}")
    endif()
endif()

# Hosts of this tree and of an installed package name the library alike.
add_library(orvek::orvek ALIAS orvek)
target_include_directories(orvek INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS orvek EXPORT orvekTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
if(WIN32)
    # The Microsoft-format import library beside the mingw one (cmake/Windows.cmake).
    install(FILES $<TARGET_LINKER_FILE_DIR:orvek>/orvek.lib DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT development)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/orvek DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT development FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT notices)

set(ORVEK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/orvek)
install(EXPORT orvekTargets NAMESPACE orvek:: DESTINATION ${ORVEK_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/orvekConfig.cmake.in
    ${CMAKE_BINARY_DIR}/orvekConfig.cmake INSTALL_DESTINATION ${ORVEK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/orvekConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/orvekConfig.cmake ${CMAKE_BINARY_DIR}/orvekConfigVersion.cmake
    DESTINATION ${ORVEK_CMAKE_DIR} COMPONENT development)

# The prefix as seen from the folder of orvek.pc (lib/pkgconfig gives ../..).
file(RELATIVE_PATH ORVEK_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ORVEK_PC_TO_PREFIX "${ORVEK_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/orvek.pc.in ${CMAKE_BINARY_DIR}/orvek.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/orvek.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
