@echo off
rem Registers the DLLs of this package, the address-book server and the
rem scripting component: on 64-bit Windows the x64 pair with the 64-bit
rem regsvr32 and the x86 pair with the 32-bit one (SysWOW64), so that 64-bit
rem and 32-bit programs (32-bit Office, VB6) both find them; on 32-bit Windows
rem the x86 pair only. Run it from an administrator's command prompt.
setlocal
set "here=%~dp0"
set "sys64="
set "sys32=%SystemRoot%\System32"
rem A 32-bit prompt on 64-bit Windows sees SysWOW64 as System32; Sysnative is
rem the 64-bit folder then.
if defined PROCESSOR_ARCHITEW6432 set "sys64=%SystemRoot%\Sysnative"
if not defined PROCESSOR_ARCHITEW6432 if exist "%SystemRoot%\SysWOW64\regsvr32.exe" (
    set "sys64=%SystemRoot%\System32"
    set "sys32=%SystemRoot%\SysWOW64"
)
if defined sys64 (
    call :register "%sys64%" x64
    if errorlevel 1 exit /b 1
)
call :register "%sys32%" x86
if errorlevel 1 exit /b 1
set "client=x86"
if defined sys64 set "client=x64"
echo Installed. Try: cscript //nologo "%here%list.vbs"   or   "%here%%client%\contacts.exe" list
exit /b 0

rem :register FOLDER-OF-REGSVR32 ARCHITECTURE-FOLDER
:register
for %%d in (DOZA_ZOZuz.dll DOZA_ZOZuzScript.dll) do (
    "%~1\regsvr32.exe" /s "%here%%~2\%%d"
    if errorlevel 1 (
        echo Could not register %here%%~2\%%d with %~1\regsvr32.exe.
        echo Run install.cmd from a command prompt opened with "Run as administrator".
        exit /b 1
    )
    echo Registered %here%%~2\%%d
)
exit /b 0
