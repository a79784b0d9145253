# doza_compile_idl(<name> <idl-file>) compiles an interface definition into
# <name>.h (C/C++ declarations), <name>_i.c (the GUIDs) and <name>.tlb (a type
# library for the architecture being built: SYS_WIN64 or SYS_WIN32, so that
# each DLL registers and unregisters only its own key) in the current binary
# directory, and defines the target <name>_idl that produces them.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(DOZA_IDL_BITS 64)
    set(DOZA_MIDL_ENV x64)
    set(doza_tlb_hints /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib64/wine/x86_64-windows
                       /usr/lib/wine/x86_64-windows)
    set(doza_tlb_package "libwine (it comes with wine64)")
else()
    set(DOZA_IDL_BITS 32)
    set(DOZA_MIDL_ENV win32)
    set(doza_tlb_hints /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib32/wine/i386-windows
                       /usr/lib/wine/i386-windows)
    set(doza_tlb_package "libwine:i386 (it comes with wine32:i386)")
endif()

if(NOT MSVC)
    find_program(DOZA_IDL_COMPILER_PATH ${DOZA_IDL_COMPILER})
    if(NOT DOZA_IDL_COMPILER_PATH)
        message(FATAL_ERROR "The IDL compiler ${DOZA_IDL_COMPILER} was not found: install the "
                            "package mingw-w64-tools.")
    endif()
    # widl ships no standard .idl files and no stdole2.tlb: Wine's packages
    # have them (import "oaidl.idl", importlib("stdole2.tlb")).
    find_path(DOZA_WINE_IDL_DIR oaidl.idl
        HINTS /usr/include/wine/wine/windows /usr/include/wine/windows
        DOC "Folder with Wine's oaidl.idl"
        NO_CMAKE_FIND_ROOT_PATH)
    if(NOT DOZA_WINE_IDL_DIR)
        message(FATAL_ERROR "Wine's oaidl.idl was not found: install the package libwine-dev "
                            "or set DOZA_WINE_IDL_DIR to the folder that holds it.")
    endif()
    find_path(DOZA_WINE_TLB_DIR stdole2.tlb
        HINTS ${doza_tlb_hints}
        DOC "Folder with Wine's ${DOZA_IDL_BITS}-bit stdole2.tlb"
        NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
    if(NOT DOZA_WINE_TLB_DIR)
        message(FATAL_ERROR "Wine's ${DOZA_IDL_BITS}-bit stdole2.tlb was not found: install the "
                            "package ${doza_tlb_package} or set DOZA_WINE_TLB_DIR to the folder "
                            "that holds it.")
    endif()
endif()

function(doza_compile_idl name idl)
    get_filename_component(idl "${idl}" ABSOLUTE)
    set(out ${CMAKE_CURRENT_BINARY_DIR})
    if(MSVC)
        add_custom_command(
            OUTPUT ${out}/${name}.h ${out}/${name}_i.c ${out}/${name}.tlb
            COMMAND midl /nologo /env ${DOZA_MIDL_ENV} /h ${out}/${name}.h /iid ${out}/${name}_i.c
                    /tlb ${out}/${name}.tlb ${idl}
            DEPENDS ${idl} VERBATIM)
    else()
        set(widl ${DOZA_IDL_COMPILER_PATH} -m${DOZA_IDL_BITS} -I${DOZA_WINE_IDL_DIR})
        add_custom_command(
            OUTPUT ${out}/${name}.h ${out}/${name}_i.c ${out}/${name}.tlb
            COMMAND ${widl} -h -o ${out}/${name}.h ${idl}
            COMMAND ${widl} -u -o ${out}/${name}_i.c ${idl}
            COMMAND ${widl} -L${DOZA_WINE_TLB_DIR} -t -o ${out}/${name}.tlb ${idl}
            DEPENDS ${idl} VERBATIM)
    endif()
    add_custom_target(${name}_idl DEPENDS ${out}/${name}.h ${out}/${name}_i.c ${out}/${name}.tlb)
endfunction()
