# The Windows version resource that Explorer's properties, installers and
# support staff read off orvek.dll and orvek.exe: file and product version
# from the project's version, product name and a description. Nothing on
# other targets.
if(WIN32)
    enable_language(RC)
endif()

# orvek_version_resource(target description): target's file (a DLL or a
# program) carries the resource.
function(orvek_version_resource target description)
    if(NOT WIN32)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    if(type STREQUAL "SHARED_LIBRARY")
        set(ORVEK_RC_FILETYPE VFT_DLL)
        set(ORVEK_RC_FILENAME ${name}.dll)
    else()
        set(ORVEK_RC_FILETYPE VFT_APP)
        set(ORVEK_RC_FILENAME ${name}.exe)
    endif()
    set(ORVEK_RC_DESCRIPTION "${description}")
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()
