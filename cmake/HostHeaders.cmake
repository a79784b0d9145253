# doza_host_headers(<target> <folder> <header> <package>) makes an INTERFACE
# target of a header-only library that Debian puts among the host's headers
# (/usr/include/<folder>/<header>). Only its own folder is exposed, through a
# link in the build tree, never the host's /usr/include, which would shadow
# the cross compiler's headers.
function(doza_host_headers target folder header package)
    find_path(DOZA_HOST_ROOT_${target} ${folder}/${header} HINTS /usr/include
        NO_CMAKE_FIND_ROOT_PATH)
    if(NOT DOZA_HOST_ROOT_${target})
        message(FATAL_ERROR "${folder}/${header} not found (install ${package})")
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-include)
    file(MAKE_DIRECTORY ${dir})
    if(NOT EXISTS ${dir}/${folder})
        file(CREATE_LINK ${DOZA_HOST_ROOT_${target}}/${folder} ${dir}/${folder} SYMBOLIC)
    endif()
    add_library(${target} INTERFACE)
    target_include_directories(${target} SYSTEM INTERFACE ${dir})
endfunction()
