' A birthday that is no date is refused at once, and nothing changes; day
' and month may be set in either order, and 0 and 0 clears the birthday.
Option Explicit
On Error Resume Next
Dim nFailed : nFailed = 0

Sub Expect(strName, bOk)
    If bOk Then
        WScript.Echo "PASS " & strName
    Else
        WScript.Echo "FAIL " & strName & ": error " & Hex(Err.Number) & " " & Err.Description
        nFailed = nFailed + 1
    End If
    Err.Clear
End Sub

Dim book, ann, cases, i, rgCase, bRefused, nDay, nMonth
Set book = CreateObject("DOZA_ZOZuz.AddressBook")
Set ann = book(1)  ' born on 4 July

' property, value, refused?, the day and month afterwards
cases = Array( _
    Array("BirthdayDay", 45, True, 4, 7), _
    Array("BirthdayMonth", 13, True, 4, 7), _
    Array("BirthdayDay", -1, True, 4, 7), _
    Array("BirthdayDay", 31, False, 31, 7), _
    Array("BirthdayMonth", 2, True, 31, 7), _
    Array("BirthdayDay", 29, False, 29, 7), _
    Array("BirthdayMonth", 2, False, 29, 2), _
    Array("BirthdayDay", 30, True, 29, 2), _
    Array("BirthdayDay", 0, False, 0, 2), _
    Array("BirthdayMonth", 0, False, 0, 0), _
    Array("BirthdayMonth", 12, False, 0, 12), _
    Array("BirthdayDay", 31, False, 31, 12))
For i = 0 To UBound(cases)
    rgCase = cases(i)
    If rgCase(0) = "BirthdayDay" Then ann.BirthdayDay = rgCase(1) Else ann.BirthdayMonth = rgCase(1)
    bRefused = Err.Number = &H80041004 And Err.Source = "DOZA_ZOZuz.Contact." & rgCase(0) And _
        InStr(Err.Description, "is no birthday; nothing was changed") > 0
    If Not rgCase(2) Then bRefused = Err.Number <> 0
    Err.Clear
    nDay = ann.BirthdayDay
    nMonth = ann.BirthdayMonth
    Expect rgCase(0) & " = " & rgCase(1) & " gives " & nDay & "/" & nMonth, _
        bRefused = rgCase(2) And nDay = rgCase(3) And nMonth = rgCase(4)
Next
WScript.Echo "DONE"
WScript.Quit nFailed
