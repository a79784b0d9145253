# The release zip for Windows users (`cmake --build build --target package`):
# both DLLs, the client, the READMEs, and install.cmd / uninstall.cmd, which
# register and unregister the DLLs. Everything is linked statically, so no
# MinGW runtime DLL has to come along.
install(TARGETS DOZA_ZOZuz DOZA_ZOZuzScript contacts RUNTIME DESTINATION . LIBRARY DESTINATION .)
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
# The build's debug information stays out of the zip.
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_NAME DOZA_ZOZuz)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_FILE_NAME DOZA_ZOZuz-1.0.0-win64)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Windows Address Book for automation clients and scripts")
include(CPack)
