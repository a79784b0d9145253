@echo off
rem Registers the two DLLs of this folder: the address-book server and the
rem scripting component. Run it from an administrator's command prompt.
setlocal
set "here=%~dp0"
for %%d in (DOZA_ZOZuz.dll DOZA_ZOZuzScript.dll) do (
    regsvr32 /s "%here%%%d"
    if errorlevel 1 (
        echo Could not register %here%%%d ^(regsvr32 exit code %errorlevel%^).
        echo Run install.cmd from a command prompt opened with "Run as administrator".
        exit /b 1
    )
    echo Registered %here%%%d
)
echo Installed. Try: cscript //nologo "%here%list.vbs"   or   "%here%contacts.exe" list
exit /b 0
