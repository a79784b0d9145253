@echo off
rem Unregisters the two DLLs of this folder; the address book itself is not touched.
setlocal
set "here=%~dp0"
set "failed=0"
for %%d in (DOZA_ZOZuzScript.dll DOZA_ZOZuz.dll) do (
    regsvr32 /s /u "%here%%%d"
    if errorlevel 1 (
        echo Could not unregister %here%%%d; run uninstall.cmd as administrator.
        set "failed=1"
    ) else (
        echo Unregistered %here%%%d
    )
)
exit /b %failed%
