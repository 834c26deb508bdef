# What `cmake --install` puts in place: the library (orvek.dll with its
# import library, or liborvek.so), the public headers, the orvek tool, a
# CMake package (find_package(orvek) gives orvek::orvek) and a pkg-config
# file. Both descriptions are relocatable: they find the prefix from where
# they lie, so an install with --prefix elsewhere works as well.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Hosts of this tree and of an installed package name the library alike.
add_library(orvek::orvek ALIAS orvek)
target_include_directories(orvek INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS orvek EXPORT orvekTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/orvek DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    FILES_MATCHING PATTERN "*.h")

set(ORVEK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/orvek)
install(EXPORT orvekTargets NAMESPACE orvek:: DESTINATION ${ORVEK_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/orvekConfig.cmake.in
    ${CMAKE_BINARY_DIR}/orvekConfig.cmake INSTALL_DESTINATION ${ORVEK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/orvekConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/orvekConfig.cmake ${CMAKE_BINARY_DIR}/orvekConfigVersion.cmake
    DESTINATION ${ORVEK_CMAKE_DIR})

# The prefix as seen from the folder of orvek.pc (lib/pkgconfig gives ../..).
file(RELATIVE_PATH ORVEK_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ORVEK_PC_TO_PREFIX "${ORVEK_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/orvek.pc.in ${CMAKE_BINARY_DIR}/orvek.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/orvek.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
