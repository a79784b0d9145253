' Creation by ProgID as the registration leaves it. Argument 1: "registered"
' (the book lists its contacts) or "unregistered" (CreateObject fails).
Option Explicit
On Error Resume Next
Dim book, c, strNames, nFailed
nFailed = 1
Set book = CreateObject("DOZA_ZOZuz.AddressBook")
If WScript.Arguments(0) = "unregistered" Then
    If Err.Number = 429 Then
        WScript.Echo "PASS CreateObject fails with 429"
        nFailed = 0
    Else
        WScript.Echo "FAIL CreateObject gave " & Hex(Err.Number)
    End If
Else
    For Each c In book
        strNames = strNames & c.DisplayName & "|"
    Next
    If Err.Number = 0 And strNames = "Ann Lee|Zo" & Chr(235) & " M" & Chr(252) & "ller|" & _
            Chr(138) & Chr(225) & "rka " & Chr(142) & Chr(225) & "kov" & Chr(225) & "|Bob Stone|" Then
        WScript.Echo "PASS For Each lists the book"
        nFailed = 0
    Else
        WScript.Echo "FAIL listing gave " & Hex(Err.Number) & " " & strNames
    End If
End If
WScript.Echo "DONE"
WScript.Quit nFailed
