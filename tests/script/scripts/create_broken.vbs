' CreateObject on an address book that cannot be opened fails instead of
' showing an empty book. (Wine's VBScript reports every failed creation as
' error 429; the reason reaches hosts that pass it on, see dispatch_test.)
Option Explicit
On Error Resume Next
Dim book, nFailed
nFailed = 1
Set book = CreateObject("DOZA_ZOZuz.AddressBook")
If Err.Number <> 0 And IsEmpty(book) Then
    WScript.Echo "PASS CreateObject fails: " & Hex(Err.Number)
    nFailed = 0
Else
    WScript.Echo "FAIL CreateObject gave " & Hex(Err.Number) & ", a book of " & book.Count
End If
WScript.Echo "DONE"
WScript.Quit nFailed
