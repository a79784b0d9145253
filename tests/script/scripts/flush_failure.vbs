' A Flush that the address book refuses: the server's description of what
' was not written reaches the script, and the Contact objects live on.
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

Dim book, ann
Set book = CreateObject("DOZA_ZOZuz.AddressBook")
Set ann = book(1)
ann.JobTitle = "Chief"
Check "the change is in the cache", ann.JobTitle = "Chief"
book.Flush
If Err.Number = &H80004005 And Err.Source = "DOZA_ZOZuz.AddressBook.Flush" And _
        InStr(Err.Description, "Flush failed: contact 1 (Ann Lee) was not updated") = 1 Then
    Err.Clear
    Check "Flush raises the server's description with its own source", True
Else
    Check "Flush raises the server's description with its own source", False
End If
Check "the Contact object still refers to its contact", ann.FirstName = "Ann" And ann.Index = 1
Check "the change that was not written is kept, as the error said", ann.JobTitle = "Chief"

Check "no error left", True
WScript.Echo "DONE"
WScript.Quit nFailed
