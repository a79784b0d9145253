# The release zip for Windows users (`cmake --build build --target package`):
# both DLLs and the client for each architecture, in x64\ and x86\, the
# READMEs, and install.cmd / uninstall.cmd, which register and unregister the
# DLLs. Everything is linked statically, so no MinGW runtime DLL has to come
# along. Each tree installs its own architecture's folder; the 64-bit tree's
# zip gathers both trees' installs and adds the files that are not built.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(doza_arch_dir x64)
else()
    set(doza_arch_dir x86)
endif()
install(TARGETS DOZA_ZOZuz DOZA_ZOZuzScript contacts
    RUNTIME DESTINATION ${doza_arch_dir} LIBRARY DESTINATION ${doza_arch_dir})
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    return()
endif()
install(FILES
    ${PROJECT_SOURCE_DIR}/package/install.cmd
    ${PROJECT_SOURCE_DIR}/package/uninstall.cmd
    ${PROJECT_SOURCE_DIR}/package/list.vbs
    ${PROJECT_SOURCE_DIR}/package/README.txt
    DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/src/DOZA_ZOZuzScript/README.md DESTINATION . RENAME README-scripting.md)
install(FILES ${PROJECT_SOURCE_DIR}/tools/contacts/README.md DESTINATION . RENAME README-contacts.md)

set(CPACK_GENERATOR ZIP)
# Both trees, each installed as a whole; the 32-bit one must be built first.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};DOZA_ZOZuz;ALL;/" "${DOZA_X86_BUILD_DIR};DOZA_ZOZuz;ALL;/")
# The build's debug information stays out of the zip.
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_NAME DOZA_ZOZuz)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_FILE_NAME DOZA_ZOZuz-1.0.0-windows)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Windows Address Book for automation clients and scripts")
include(CPack)
