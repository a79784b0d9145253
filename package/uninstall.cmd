@echo off
rem Unregisters the DLLs of this package, each architecture with its own
rem regsvr32 (see install.cmd); the address book itself is not touched.
setlocal
set "here=%~dp0"
set "failed=0"
set "sys64="
set "sys32=%SystemRoot%\System32"
if defined PROCESSOR_ARCHITEW6432 set "sys64=%SystemRoot%\Sysnative"
if not defined PROCESSOR_ARCHITEW6432 if exist "%SystemRoot%\SysWOW64\regsvr32.exe" (
    set "sys64=%SystemRoot%\System32"
    set "sys32=%SystemRoot%\SysWOW64"
)
call :unregister "%sys32%" x86
if defined sys64 call :unregister "%sys64%" x64
exit /b %failed%

rem :unregister FOLDER-OF-REGSVR32 ARCHITECTURE-FOLDER
:unregister
for %%d in (DOZA_ZOZuzScript.dll DOZA_ZOZuz.dll) do (
    "%~1\regsvr32.exe" /s /u "%here%%~2\%%d"
    if errorlevel 1 (
        echo Could not unregister %here%%~2\%%d; run uninstall.cmd as administrator.
        set "failed=1"
    ) else (
        echo Unregistered %here%%~2\%%d
    )
)
exit /b 0
