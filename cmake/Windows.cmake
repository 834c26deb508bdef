# The 32-bit Windows DLL: mingw-w64 links the runtime and zlib statically, so
# orvek.dll and the test programs need nothing but system DLLs.
#
# This file is also run as a script (cmake -P) right before orvek.dll is
# linked; see orvek_windows_exports below.

if(CMAKE_SCRIPT_MODE_FILE)
    # Writes the module definition file the linker gets: every plain name of
    # the project's .def, with the __stdcall decoration (name@N) that the
    # compiler gave the function. Linked with --kill-at, the DLL then exports
    # the plain names only, while its import library maps the decorated names
    # that callers compiled against orvek.h refer to onto them.
    #   -DNM=<nm> -DDEF=<plain .def> -DOUT=<linker .def> -DINPUTS=<objects;archives>
    execute_process(COMMAND ${NM} --defined-only ${INPUTS}
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${INPUTS}")
    endif()
    string(REGEX MATCHALL "[ \t][Tt] _[A-Za-z0-9_]+@[0-9]+" decorated "${symbols}")

    file(STRINGS ${DEF} lines)
    set(out "; Generated from ${DEF} for the linker; edit that file instead.\n")
    foreach(line IN LISTS lines)
        string(STRIP "${line}" name)
        if(name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" AND NOT name MATCHES "^(LIBRARY|EXPORTS)$")
            set(found "")
            foreach(symbol IN LISTS decorated)
                if(symbol MATCHES " _${name}@([0-9]+)$")
                    set(found "${name}@${CMAKE_MATCH_1}")
                endif()
            endforeach()
            if(found STREQUAL "")
                # A __cdecl export keeps its plain name.
                set(found "${name}")
            endif()
            string(APPEND out "    ${found}\n")
        else()
            string(APPEND out "${line}\n")
        endif()
    endforeach()
    # Rewrite only on change, so that an unchanged list does not look new.
    if(EXISTS ${OUT})
        file(READ ${OUT} old)
    else()
        set(old "")
    endif()
    if(NOT old STREQUAL out)
        file(WRITE ${OUT} "${out}")
    endif()
    return()
endif()

if(WIN32)
    # Visual C++ hosts link against an import library in the Microsoft
    # format, orvek.lib, which LLVM's dlltool writes from the same list.
    find_program(ORVEK_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
    if(NOT ORVEK_LLVM_DLLTOOL)
        message(FATAL_ERROR "llvm-dlltool not found: scripts/setup.sh installs llvm")
    endif()
    add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
    # -static takes winpthread (and zlib, found as libz.a) in as well.
    add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# Makes target (orvek.dll) export exactly the names of def_file, undecorated,
# and gives it an import library under which hosts that include orvek.h link
# without --enable-stdcall-fixup. The exported functions are defined in the
# target's own objects or in the static libraries named after def_file.
function(orvek_windows_exports target def_file)
    get_filename_component(def_file ${def_file} ABSOLUTE)
    set(link_def ${CMAKE_CURRENT_BINARY_DIR}/${target}-link.def)
    set(inputs "$<JOIN:$<TARGET_OBJECTS:${target}>,$<SEMICOLON>>")
    foreach(library IN LISTS ARGN)
        string(APPEND inputs "$<SEMICOLON>$<TARGET_FILE:${library}>")
    endforeach()
    # The decorations are known only once the objects exist: write the
    # linker's list between compiling and linking.
    add_custom_command(TARGET ${target} PRE_LINK
        COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDEF=${def_file} -DOUT=${link_def}
                "-DINPUTS=${inputs}"
                -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
        VERBATIM)
    target_link_options(${target} PRIVATE ${link_def} -Wl,--kill-at)
    # ld names the import library's symbols after the exports it made, that
    # is without the decoration; dlltool keeps the decorated symbols and
    # imports them by their plain names.
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_DLLTOOL} --input-def ${link_def} --kill-at
                --dllname $<TARGET_FILE_NAME:${target}>
                --output-lib $<TARGET_LINKER_FILE_NAME:${target}>
        WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:${target}>
        VERBATIM)
    # The Microsoft-format import library from the same decorated list: a
    # Visual C++ host's compiler refers to _KTCreateFile@8 and the like, and
    # -k marks each import "undecorate", so that the loader looks up the
    # plain export. On x64 the names carry no decoration to begin with.
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(machine i386:x86-64)
    else()
        set(machine i386)
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${ORVEK_LLVM_DLLTOOL} -m ${machine} -d ${link_def} -k
                -D $<TARGET_FILE_NAME:${target}> -l ${target}.lib
        WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:${target}>
        VERBATIM)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def_file})
endfunction()
