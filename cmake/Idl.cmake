# doza_compile_idl(<name> <idl-file>) compiles an interface definition into
# <name>.h (C/C++ declarations), <name>_i.c (the GUIDs) and <name>.tlb (a 64-bit
# type library) in the current binary directory, and defines the target
# <name>_idl that produces them.
function(doza_compile_idl name idl)
    get_filename_component(idl "${idl}" ABSOLUTE)
    set(out ${CMAKE_CURRENT_BINARY_DIR})
    if(MSVC)
        add_custom_command(
            OUTPUT ${out}/${name}.h ${out}/${name}_i.c ${out}/${name}.tlb
            COMMAND midl /nologo /env x64 /h ${out}/${name}.h /iid ${out}/${name}_i.c
                    /tlb ${out}/${name}.tlb ${idl}
            DEPENDS ${idl} VERBATIM)
    else()
        set(wine_idl /usr/include/wine/wine/windows)
        set(wine_tlb /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
        add_custom_command(
            OUTPUT ${out}/${name}.h ${out}/${name}_i.c ${out}/${name}.tlb
            COMMAND ${DOZA_IDL_COMPILER} -m64 -I${wine_idl} -h -o ${out}/${name}.h ${idl}
            COMMAND ${DOZA_IDL_COMPILER} -m64 -I${wine_idl} -u -o ${out}/${name}_i.c ${idl}
            COMMAND ${DOZA_IDL_COMPILER} -m64 -I${wine_idl} -L${wine_tlb} -t -o ${out}/${name}.tlb ${idl}
            DEPENDS ${idl} VERBATIM)
    endif()
    add_custom_target(${name}_idl DEPENDS ${out}/${name}.h ${out}/${name}_i.c ${out}/${name}.tlb)
endfunction()
