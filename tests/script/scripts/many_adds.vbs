' One of several scripts adding contacts to one book at once. Arguments: the
' writer's name and how many to add, one Add and Flush each. Says
' "PASS added ENTRYID NAME" for each, as its Contact object tells it.
Option Explicit
On Error Resume Next
Dim book, c, i, nFailed, strName
nFailed = 0
Set book = CreateObject("DOZA_ZOZuz.AddressBook")
For i = 1 To CInt(WScript.Arguments(1))
    strName = WScript.Arguments(0) & " " & i
    Set c = book.Add()
    c.FirstName = WScript.Arguments(0)
    c.LastName = CStr(i)
    book.Flush
    If Err.Number <> 0 Then
        WScript.Echo "FAIL " & strName & ": " & Hex(Err.Number) & " " & Err.Description
        nFailed = nFailed + 1
        Err.Clear
    Else
        WScript.Echo "PASS added " & c.EntryID & " " & c.FirstName & " " & c.LastName
    End If
Next
WScript.Echo "DONE"
WScript.Quit nFailed
