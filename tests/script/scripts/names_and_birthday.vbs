' What Flush stores of the names and the birthday: a renamed contact gets the
' display name composed from its new names, a display name the script sets is
' kept (a desk without a person's name), a birthday set is stored.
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

Dim book, ann, desk, step
Set book = CreateObject("DOZA_ZOZuz.AddressBook")
Set ann = book(1)
ann.FirstName = "Annabel"
ann.BirthdayDay = 29
ann.BirthdayMonth = 2
Set desk = book.Add()
desk.DisplayName = "Northwind Switchboard"
desk.BusinessTelephoneNumber = "+1 555 0111"
book.Flush
Check "Flush", True
For Each step In Array("after Flush", "after Refresh")
    Check "a renamed contact's display name follows its names " & step, _
        ann.DisplayName = "Annabel Lee" And book.Find("annabel lee").Count = 1
    Check "a display name set by the script is kept " & step, _
        desk.DisplayName = "Northwind Switchboard" And book.Find("Switchboard").Count = 1
    Check "a birthday set is stored " & step, ann.BirthdayDay = 29 And ann.BirthdayMonth = 2
    book.Refresh
Next

Check "no error left", True
WScript.Echo "DONE"
WScript.Quit nFailed
