' Times in local time with daylight saving, run with TZ=Australia/Sydney
' (UTC+11 in January, UTC+10 in July).
Option Explicit
On Error Resume Next
Dim nFailed : nFailed = 0

Sub Check(strName, bOk)
    If Err.Number <> 0 Then
        WScript.Echo "FAIL " & strName & ": error " & Hex(Err.Number) & " " & Err.Source & ": " & Err.Description
        nFailed = nFailed + 1
    ElseIf bOk Then
        WScript.Echo "PASS " & strName
    Else
        WScript.Echo "FAIL " & strName
        nFailed = nFailed + 1
    End If
    Err.Clear
End Sub

Dim book, ann, dUtc
Set book = CreateObject("DOZA_ZOZuz.AddressBook")
Set ann = book(1)
Check "a stored summer time reads as local time", ann.CreationTime = DateSerial(2021, 1, 4) + TimeSerial(16, 6, 7)
ann.LastModificationTime = "2019-07-14T09:26:53Z"
Check "a UTC text in winter reads as local time", ann.LastModificationTime = DateSerial(2019, 7, 14) + TimeSerial(19, 26, 53)
dUtc = ann.LastModificationTime
ann.LastModificationTime = "2019-07-14T19:26:53"
Check "a local text is the same moment", ann.LastModificationTime = dUtc
ann.CreationTime = Now
Check "Now comes back as it was given", Abs(CDbl(ann.CreationTime) - CDbl(Now)) < 3 / 86400

Check "no error left", True
WScript.Echo "DONE"
WScript.Quit nFailed
