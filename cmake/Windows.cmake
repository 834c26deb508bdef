# The 32-bit Windows DLL: mingw-w64 links the runtime and zlib statically, so
# orvek.dll and the test programs need nothing but system DLLs.
if(WIN32)
    add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
    add_link_options(-static -static-libgcc -static-libstdc++)
endif()
